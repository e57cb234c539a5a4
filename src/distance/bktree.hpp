// The Python class `BKTree`.
#pragma once

#include <Python.h>

namespace velkarin {

void add_class_bktree(PyObject* module);

}  // namespace velkarin
