// The Python class `MultiJoiner`.
#pragma once

#include <Python.h>

namespace velkarin {

void register_multi_joiner(PyObject* module);

}  // namespace velkarin
