// cdist: every query against every choice, natively, the interpreter lock released while scoring.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

extern py::FunctionRecord cdist_record;

}  // namespace velkarin
