// Registration of the `prefix_*` and `postfix_*` functions.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds the four `prefix_*` measures, then the four `postfix_*` measures.
void register_affix_functions(PyObject* module);

}  // namespace velkarin
