// Registration of the `osa_*` and `damerau_levenshtein_*` functions.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds the four `osa_*` measures, then the four `damerau_levenshtein_*` measures.
void register_osa_functions(PyObject* module);

}  // namespace velkarin
