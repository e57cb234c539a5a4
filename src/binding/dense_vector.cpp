// Reading dense float32 vectors and lists of them from Python sequences.
#include "binding/dense_vector.hpp"

#include <algorithm>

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

// Appends the elements of one vector to `out`.
void append_elements(PyObject* obj, std::vector<float>& out) {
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
    if (append_float_buffer(obj, out)) return;
    py::Ref iterator = py::checked(PyObject_GetIter(obj));
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
        out.push_back(element_to_f32(item.get()));
    }
    if (PyErr_Occurred()) py::throw_error_already_set();
}

void append_vector(PyObject* obj, std::vector<float>& out) {
    require_non_str_sequence(obj);
    append_elements(obj, out);
}

}  // namespace

DenseVector extract_dense_vector(PyObject* obj, const char* name) {
    try {
        require_non_str_sequence(obj);
        DenseVector vector;
        vector.reserve(py::reservation_hint(obj, kMaxReserveFromLength));
        append_elements(obj, vector);
        return vector;
    } catch (const py::ErrorAlreadySet&) {
        py::raise_argument_error(name);
    }
}

constexpr uint64_t kRowsPerCheck = 256;

DenseRows extract_dense_vector_list(PyObject* obj, const char* name) {
    try {
        require_non_str_sequence(obj);
        DenseRows rows;
        if (append_float_buffer_rows(obj, rows)) return rows;
        rows.offsets.reserve(py::reservation_hint(obj, kMaxReserveFromLength) + 1);
        py::Ref iterator = py::checked(PyObject_GetIter(obj));
        while (py::Ref row = py::Ref::steal(PyIter_Next(iterator.get()))) {
            // Hundreds of thousands of rows take a while to read: the caller may stop between them.
            parallel::interruption_point_every(rows.offsets.size(), kRowsPerCheck);
            append_vector(row.get(), rows.values);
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

}  // namespace velkarin
