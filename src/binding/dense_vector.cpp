// Reading dense float32 vectors and lists of them from Python sequences.
#include "binding/dense_vector.hpp"

#include <algorithm>
#include <vector>

#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "binding/float_buffer.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// Vectors are long and cheap to hold, so a caller's length sizes more of their first reservation.
constexpr Py_ssize_t kMaxReserveFromLength = 1 << 16;
constexpr size_t kMaxReservedValues = size_t{1} << 24;

void require_non_str_sequence(PyObject* obj) {
    if (PyUnicode_Check(obj)) py::raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj)) py::raise_type_mismatch(obj, "Sequence");
}

float element_to_f32(PyObject* item) {
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) py::throw_error_already_set();
    return narrow_to_f32(value);
}

// The writer interface of `BlockRowWriter` over a vector that grows with the elements.
struct VectorAppender {
    std::vector<float>& values;

    void push_back(float value) { values.push_back(value); }
    float* extend(size_t count) {
        const size_t start = values.size();
        values.resize(start + count);
        return values.data() + start;
    }
};

// Writes the elements of one vector to `out` (a `VectorAppender` or a `BlockRowWriter`).
template <class Out>
void append_elements(PyObject* obj, Out& out) {
    if (PyList_CheckExact(obj)) {
        // An exact list iterates by position, reading its size again after each element whose
        // conversion may run Python code (a `__float__` that shortens the list ends the row). An
        // exact float runs none, so it is read in place without a reference of its own. The size
        // is read again only once the reference held for another element is dropped: dropping it
        // may run a `__del__` that changes the list too.
        Py_ssize_t size = PyList_Size(obj);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* item = PyList_GetItem(obj, i);
            if (PyFloat_CheckExact(item)) {
                out.push_back(narrow_to_f32(PyFloat_AsDouble(item)));
                continue;
            }
            {
                py::Ref held = py::Ref::borrow(item);
                out.push_back(element_to_f32(held.get()));
            }
            size = PyList_Size(obj);
        }
        return;
    }
    if (PyTuple_CheckExact(obj)) {
        for (Py_ssize_t i = 0; i < PyTuple_Size(obj); ++i) {
            out.push_back(element_to_f32(PyTuple_GetItem(obj, i)));
        }
        return;
    }
    if (const FloatBuffer buffer(obj, 1); buffer.usable()) {
        if (float* to = out.extend(buffer.extent(0))) buffer.copy_row(0, to);
        return;
    }
    py::Ref iterator = py::checked(PyObject_GetIter(obj));
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
        out.push_back(element_to_f32(item.get()));
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
}

template <class Out>
void append_vector(PyObject* obj, Out& out) {
    require_non_str_sequence(obj);
    append_elements(obj, out);
}

constexpr uint64_t kRowsPerCheck = 256;

}  // namespace

DenseVector extract_dense_vector(PyObject* obj, const char* name) {
    try {
        require_non_str_sequence(obj);
        DenseVector vector;
        vector.reserve(py::reservation_hint(obj, kMaxReserveFromLength));
        VectorAppender appender{vector};
        append_elements(obj, appender);
        return vector;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

DenseRows extract_dense_vector_list(PyObject* obj, const char* name) {
    try {
        require_non_str_sequence(obj);
        DenseRows rows;
        if (const FloatBuffer buffer(obj, 2); buffer.usable()) {
            const size_t count = buffer.extent(0);
            const size_t length = buffer.extent(1);
            rows.values.resize(count * length);
            rows.offsets.resize(count + 1);
            for (size_t r = 0; r < count; ++r) {
                buffer.copy_row(r, rows.values.data() + r * length);
                rows.offsets[r + 1] = (r + 1) * length;
            }
            return rows;
        }
        rows.offsets.reserve(py::reservation_hint(obj, kMaxReserveFromLength) + 1);
        py::Ref iterator = py::checked(PyObject_GetIter(obj));
        while (py::Ref row = py::Ref::steal(PyIter_Next(iterator.get()))) {
            // Hundreds of thousands of rows take a while to read: the caller may stop between them.
            parallel::interruption_point_every(rows.offsets.size(), kRowsPerCheck);
            VectorAppender appender{rows.values};
            append_vector(row.get(), appender);
            if (rows.offsets.size() == 1) {
                // Once the first row is known, room for the others of the same length.
                const size_t expected_rows = std::max<size_t>(1, rows.offsets.capacity() - 1);
                rows.values.reserve(std::min(kMaxReservedValues, rows.values.size() * expected_rows));
            }
            rows.offsets.push_back(rows.values.size());
        }
        if (PyErr_Occurred()) py::throw_error_already_set();
        return rows;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

EmbeddingBlockBuilder extract_embedding_rows(PyObject* obj, const char* name, uint64_t expected_rows) {
    try {
        require_non_str_sequence(obj);
        EmbeddingBlockBuilder block(expected_rows);
        if (const FloatBuffer buffer(obj, 2); buffer.usable()) {
            const size_t count = buffer.extent(0);
            if (count != expected_rows) {
                // A buffer's rows share one length: only their count can be wrong, and reading
                // them would only take time (2**40 empty rows).
                if (count > 0) block.count_uniform_rows(count, buffer.extent(1));
                return block;
            }
            if (count > 0) block.start(buffer.extent(1));
            for (size_t r = 0; r < count; ++r) {
                BlockRowWriter place = block.next_row();
                if (float* to = place.extend(buffer.extent(1))) buffer.copy_row(r, to);
                block.finish_row(place);
            }
            return block;
        }
        py::Ref iterator = py::checked(PyObject_GetIter(obj));
        while (py::Ref row = py::Ref::steal(PyIter_Next(iterator.get()))) {
            parallel::interruption_point_every(block.rows() + 1, kRowsPerCheck);
            if (!block.started()) {
                // The first row gives the row length, and so the block's size: it is read aside.
                DenseVector first;
                VectorAppender appender{first};
                append_vector(row.get(), appender);
                block.add_first_row(first);
                continue;
            }
            BlockRowWriter place = block.next_row();
            append_vector(row.get(), place);
            block.finish_row(place);
        }
        if (PyErr_Occurred()) py::throw_error_already_set();
        return block;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

}  // namespace velkarin
