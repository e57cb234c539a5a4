// Reading dense float32 vectors and lists of them from Python sequences.
#pragma once

#include <Python.h>

#include "dense/dense_rows.hpp"

namespace velkarin {

// A non-`str` sequence of numbers, each through the interpreter's float conversion, narrowed to
// f32. TypeErrors are raised as "argument '{name}': {message}"; other errors pass unchanged.
DenseVector extract_dense_vector(PyObject* obj, const char* name);

// A non-`str` sequence of such vectors. Row lengths are not checked.
DenseRows extract_dense_vector_list(PyObject* obj, const char* name);

}  // namespace velkarin
