// The registration of the Jaro and Jaro-Winkler module functions.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds the four `jaro_*` measures, then the four `jaro_winkler_*` measures.
void register_jaro_functions(PyObject* module);

}  // namespace velkarin
