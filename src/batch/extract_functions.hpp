// extract, extract_one and extract_iter: arguments, the choice of path, and the result tuples.
#pragma once

#include "batch/extract.hpp"
#include "binding/module.hpp"

namespace velkarin {

// Made on first use, while the module is made.
py::FunctionRecord& extract_record();
py::FunctionRecord& extract_one_record();
py::FunctionRecord& extract_iter_record();

}  // namespace velkarin
