// The four measures of the Hamming distance.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds hamming_distance, _similarity, _normalized_distance and _normalized_similarity, in this order.
void register_hamming_measures(PyObject* module);

}  // namespace velkarin
