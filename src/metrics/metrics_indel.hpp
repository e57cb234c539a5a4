// The four measures of the Indel distance and of the longest common subsequence.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds indel_distance, _similarity, _normalized_distance and _normalized_similarity, in this order.
void register_indel_measures(PyObject* module);

// Adds lcs_seq_distance, _similarity, _normalized_distance and _normalized_similarity, in this order.
void register_lcs_seq_measures(PyObject* module);

}  // namespace velkarin
