// Soundex functions of the module: `soundex_encode` and the four comparisons by code.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds `soundex_encode`, `soundex_distance`, `soundex_similarity`, `soundex_normalized_similarity`
// and `soundex_normalized_distance`, in this order.
void register_soundex_functions(PyObject* module);

}  // namespace velkarin
