// The four measures of the weighted Levenshtein distance.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds levenshtein_distance, _similarity, _normalized_distance and _normalized_similarity, in this
// order.
void register_levenshtein_measures(PyObject* module);

}  // namespace velkarin
