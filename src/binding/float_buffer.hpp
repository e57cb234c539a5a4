// Dense vectors read as one block from the memory of a numpy array or an array.array of native
// float32 or float64, through the buffer protocol where the running interpreter's stable ABI has it.
#pragma once

#include <Python.h>

#include <cstddef>

namespace velkarin {

// The layout of `Py_buffer` in the stable ABI from 3.11 on.
struct StableBufferLayout {
    void* buf;
    PyObject* obj;
    Py_ssize_t len;
    Py_ssize_t itemsize;
    int readonly;
    int ndim;
    char* format;
    Py_ssize_t* shape;
    Py_ssize_t* strides;
    Py_ssize_t* suboffsets;
    void* internal;
};

// The memory of an exact `numpy.ndarray` or `array.array` of native float32/float64 with `ndim`
// dimensions (1 or 2), held while this object lives. Every other object (other types and formats,
// other dimensions, interpreters before 3.11) gives one that is not `usable`, with nothing held and
// no error set: the caller reads it through the sequence protocol.
class FloatBuffer {
public:
    FloatBuffer(PyObject* obj, int ndim);
    ~FloatBuffer();
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;

    bool usable() const noexcept { return usable_; }
    // The number of rows (axis 0) or of elements in a row (the last axis).
    size_t extent(int axis) const noexcept { return static_cast<size_t>(view_.shape[axis]); }
    // Writes the elements of row `row` (of a one-dimensional buffer: row 0, the whole vector) to
    // `to`, each narrowed to f32 exactly as its element object would be.
    void copy_row(size_t row, float* to) const noexcept;

private:
    enum class Element { float32, float64 };

    static bool element_of(const StableBufferLayout& view, Element& element);

    StableBufferLayout view_{};
    bool held_ = false;
    bool usable_ = false;
    Element element_ = Element::float32;
};

}  // namespace velkarin
