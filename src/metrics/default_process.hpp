// `default_process`: lowercase, keep letters and numbers, blank everything else, trim.
#pragma once

#include <string>

#include "binding/module.hpp"

namespace velkarin {

// The text `default_process(s)` returns, in UTF-8, made without a Python object: "" for None,
// bytes read as Latin-1, a str; the function's TypeError for anything else.
std::string default_process_utf8(PyObject* s);

// Whether `function` is this library's `default_process`: its C function, whatever its name or
// the module it is bound to.
bool is_default_process(PyObject* function);

void register_default_process(PyObject* module);

}  // namespace velkarin
