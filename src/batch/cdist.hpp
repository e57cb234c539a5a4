// cdist: every query against every choice, natively, the interpreter lock released while scoring.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

// Made on first use, while the module is made.
py::FunctionRecord& cdist_record();

}  // namespace velkarin
