// `default_process`: lowercase, keep letters and numbers, blank everything else, trim.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

void register_default_process(PyObject* module);

}  // namespace velkarin
