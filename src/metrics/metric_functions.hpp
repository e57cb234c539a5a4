// The metric functions of the module, the Soundex functions and the `BKTree` class.
#pragma once

#include <Python.h>

namespace velkarin {

void register_metric_functions(PyObject* module);

}  // namespace velkarin
