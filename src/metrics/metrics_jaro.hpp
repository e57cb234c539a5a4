// The Jaro and Jaro-Winkler similarity cores and the registration of their module functions.
#pragma once

#include <Python.h>

#include <optional>

namespace velkarin {

// The similarity from raw Python inputs: 0.0 for a missing input, otherwise the kernel value of the
// processed and converted pair with the similarity floor of `score_cutoff`. Throws
// py::ErrorAlreadySet with the Python error set when a step fails.
double jaro_similarity_from_objects(PyObject* s1, PyObject* s2, PyObject* processor,
                                    std::optional<double> score_cutoff);
double jaro_winkler_similarity_from_objects(PyObject* s1, PyObject* s2, double prefix_weight, PyObject* processor,
                                            std::optional<double> score_cutoff);

// Adds the four `jaro_*` measures, then the four `jaro_winkler_*` measures.
void register_jaro_functions(PyObject* module);

}  // namespace velkarin
