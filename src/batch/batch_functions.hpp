// The batch matching functions of the module: extract, extract_one, extract_iter and cdist.
#pragma once

#include <Python.h>

namespace velkarin {

void register_batch_functions(PyObject* module);

}  // namespace velkarin
