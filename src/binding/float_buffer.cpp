// Dense vectors read as one block from the memory of a numpy array or an array.array of native
// float32 or float64, through the buffer protocol where the running interpreter's stable ABI has it.
//
// The extension is built for the 3.10 stable ABI, which has no buffer protocol; from 3.11 the
// functions and the layout of `Py_buffer` are part of it. They are looked up once, by name in the
// running process, only when the interpreter is 3.11 or later; elsewhere every object takes the
// sequence path. Only the exact types `numpy.ndarray` and `array.array` are read this way: their
// iteration and element conversion run no Python code, so reading their memory gives what the
// sequence path gives, while a subclass may redefine both.
#include "binding/float_buffer.hpp"

#include <dlfcn.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "binding/interpreter_lifetime.hpp"
#include "dense/dense_rows.hpp"

namespace velkarin {
namespace {

// PyBUF_STRIDES | PyBUF_FORMAT: any strides, the element format, read-only accepted.
constexpr int kRecordsReadOnly = 0x0010 | 0x0008 | 0x0004;

struct BufferApi {
    int (*get)(PyObject*, StableBufferLayout*, int) = nullptr;
    void (*release)(StableBufferLayout*) = nullptr;
};

bool interpreter_at_least_3_11() {
    const char* version = Py_GetVersion();  // "3.11.7 (main, ...)"
    char* end = nullptr;
    const long major = std::strtol(version, &end, 10);
    if (end == version || *end != '.') return false;
    const long minor = std::strtol(end + 1, nullptr, 10);
    return major > 3 || (major == 3 && minor >= 11);
}

const BufferApi& buffer_api() {
    static const BufferApi api = [] {
        BufferApi found;
        if (!interpreter_at_least_3_11()) return found;
        void* get = dlsym(RTLD_DEFAULT, "PyObject_GetBuffer");
        void* release = dlsym(RTLD_DEFAULT, "PyBuffer_Release");
        if (get == nullptr || release == nullptr) return found;
        found.get = reinterpret_cast<int (*)(PyObject*, StableBufferLayout*, int)>(get);
        found.release = reinterpret_cast<void (*)(StableBufferLayout*)>(release);
        return found;
    }();
    return api;
}

// The class `name` of module `module` once that module is imported (a new reference), or null.
// Read from the interpreter's table of modules and the module's own attribute, so that nothing of
// the object being converted, its type or its metaclass runs.
PyTypeObject* imported_type(const char* module, const char* name) {
    PyObject* imported = PyDict_GetItemString(PyImport_GetModuleDict(), module);
    if (imported == nullptr) return nullptr;
    PyObject* type = PyObject_GetAttrString(imported, name);
    if (type == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    if (!PyType_Check(type)) {
        Py_DECREF(type);
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

// The two types once found, kept alive so that their addresses stay theirs; looked up again in a
// new lifetime of the interpreter, whose modules have types of their own.
constinit py::LifetimeCache<PyTypeObject> known_ndarray;
constinit py::LifetimeCache<PyTypeObject> known_array;

bool is_exact_exporter(PyObject* obj) {
    PyTypeObject* ndarray = known_ndarray.get([] { return imported_type("numpy", "ndarray"); });
    PyTypeObject* array = known_array.get([] { return imported_type("array", "array"); });
    PyTypeObject* type = Py_TYPE(obj);
    return type == ndarray || type == array;
}

// The f32 an element becomes on the sequence path: a float32 is widened to a Python float and
// narrowed back, which keeps every value and quiets a signalling NaN; a float64 is narrowed.
float narrowed_float64(const char* at) {
    double value;
    std::memcpy(&value, at, sizeof value);
    return narrow_to_f32(value);
}

float quieted_float32(const char* at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    if (value != value) return std::bit_cast<float>(std::bit_cast<uint32_t>(value) | 0x00400000u);
    return value;
}

template <class Stored, float (*Element)(const char*)>
void copy_elements(const char* from, Py_ssize_t stride, size_t count, float* to) noexcept {
    if (stride == static_cast<Py_ssize_t>(sizeof(Stored))) {
        // Elements back to back: a stride known at compile time lets the loop run on vector lanes.
        for (size_t i = 0; i < count; ++i) to[i] = Element(from + i * sizeof(Stored));
        return;
    }
    for (size_t i = 0; i < count; ++i) to[i] = Element(from + static_cast<Py_ssize_t>(i) * stride);
}

}  // namespace

// Native float32 or float64 elements only; byte-order and size prefixes other than '@' and every
// other format go the sequence way.
bool FloatBuffer::element_of(const StableBufferLayout& view, Element& element) {
    if (view.format == nullptr) return false;
    std::string_view format(view.format);
    if (!format.empty() && format.front() == '@') format.remove_prefix(1);
    if (format == "f" && view.itemsize == 4) {
        element = Element::float32;
        return true;
    }
    if (format == "d" && view.itemsize == 8) {
        element = Element::float64;
        return true;
    }
    return false;
}

FloatBuffer::FloatBuffer(PyObject* obj, int ndim) {
    const BufferApi& api = buffer_api();
    if (api.get == nullptr || !is_exact_exporter(obj)) return;
    if (api.get(obj, &view_, kRecordsReadOnly) != 0) {
        PyErr_Clear();
        return;
    }
    held_ = true;
    usable_ = view_.ndim == ndim && view_.suboffsets == nullptr && element_of(view_, element_);
}

FloatBuffer::~FloatBuffer() {
    if (held_) buffer_api().release(&view_);
}

void FloatBuffer::copy_row(size_t row, float* to) const noexcept {
    const int last = view_.ndim - 1;
    const char* from = static_cast<const char*>(view_.buf);
    if (last > 0) from += static_cast<Py_ssize_t>(row) * view_.strides[0];
    const size_t count = extent(last);
    if (element_ == Element::float64) {
        copy_elements<double, &narrowed_float64>(from, view_.strides[last], count, to);
    } else {
        copy_elements<float, &quieted_float32>(from, view_.strides[last], count, to);
    }
}

}  // namespace velkarin
