// The Python class `MultiJoiner`.
#pragma once

#include <Python.h>

namespace velkarin {

void add_class_multi_joiner(PyObject* module);

}  // namespace velkarin
