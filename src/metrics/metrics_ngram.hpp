// `sorensen_dice` and `jaccard`: similarities of the n-gram multisets of two inputs.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds `sorensen_dice`, then `jaccard`.
void register_set_metric_functions(PyObject* module);

}  // namespace velkarin
