// The Python class `BKTree`.
#pragma once

#include <Python.h>

namespace velkarin {

void register_bktree(PyObject* module);

}  // namespace velkarin
