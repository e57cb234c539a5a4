// `default_process`: lowercase, keep letters and numbers, blank everything else, trim.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

extern py::FunctionRecord default_process_record;

}  // namespace velkarin
