// extract, extract_one and extract_iter: arguments, the choice of path, and the result tuples.
#pragma once

#include "batch/extract.hpp"
#include "binding/module.hpp"

namespace velkarin {

extern py::FunctionRecord extract_record;
extern py::FunctionRecord extract_one_record;
extern py::FunctionRecord extract_iter_record;

}  // namespace velkarin
