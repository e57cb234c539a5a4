// The metadata methods of `HybridSearchIndex`: set_metadata_json, evaluate_filter_mask and
// search_filtered_sorted, listed in the class's method table.
#pragma once

#include <Python.h>

#include "binding/class.hpp"

namespace velkarin {

PyMethodDef set_metadata_json_method();
PyMethodDef evaluate_filter_mask_method();
PyMethodDef search_filtered_sorted_method();

}  // namespace velkarin
