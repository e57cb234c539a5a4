// The eleven fuzz_* module functions and the frame their scores share with the batch functions.
#pragma once

#include <Python.h>

#include <optional>

#include "fuzz/scores.hpp"

namespace velkarin {

// A missing input scores 0.0 and calls no processor; otherwise the processor is applied to both
// inputs, both are converted (the first first) and scored. Errors of the processor and of the
// conversion propagate as py::ErrorAlreadySet.
double fuzz_impl(fuzz::ScoreFunction score, PyObject* s1, PyObject* s2, PyObject* processor,
                 std::optional<double> cutoff);

// Adds the eleven functions in their registration order.
void register_fuzz_functions(PyObject* module);

}  // namespace velkarin
