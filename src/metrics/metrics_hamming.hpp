// The four measures of the Hamming distance.
#pragma once

#include <Python.h>

#include "binding/metric_frame.hpp"

namespace velkarin {

// The `pad` parameter of the Hamming measures and edit scripts.
inline constexpr py::KeywordParam kHammingPad{"pad", false, "True"};

// `pad`: a bool or numpy's bool scalar, read before the missing-value test; absent (also on the
// plain two-argument call, which skips the parser), the default `kHammingPad` shows.
bool read_hamming_pad(PyObject* obj);

// Without padding the processed inputs must have the same length.
void check_hamming_lengths(const metric::Inputs& inputs, bool pad);
void check_hamming_lengths(uint64_t n, uint64_t m, bool pad);

// Adds hamming_distance, _similarity, _normalized_distance and _normalized_similarity, in this order.
void register_hamming_measures(PyObject* module);

}  // namespace velkarin
