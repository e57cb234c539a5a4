// The four `gotoh_*` functions of the module.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds `gotoh_distance`, `gotoh_similarity`, `gotoh_normalized_distance` and
// `gotoh_normalized_similarity`, in this order.
void register_gotoh_functions(PyObject* module);

}  // namespace velkarin
