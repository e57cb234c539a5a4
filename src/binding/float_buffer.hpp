// Dense vectors read as one block from the memory of a numpy array or an array.array of native
// float32 or float64, through the buffer protocol where the running interpreter's stable ABI has it.
#pragma once

#include <Python.h>

#include <vector>

#include "dense/dense_rows.hpp"

namespace velkarin {

// Appends the elements of a one-dimensional exact `numpy.ndarray` or `array.array` of native
// float32/float64 to `out`, each narrowed to f32 exactly as its element object would be, and
// returns true. Returns false, with nothing appended and no error set, for every other object
// (other types and formats, other dimensions, interpreters before 3.11): the caller reads it
// through the sequence protocol.
bool append_float_buffer(PyObject* obj, std::vector<float>& out);

// The same for the rows of a two-dimensional exact `numpy.ndarray`, appended to `rows`.
bool append_float_buffer_rows(PyObject* obj, DenseRows& rows);

}  // namespace velkarin
