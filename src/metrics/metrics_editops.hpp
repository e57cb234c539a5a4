// The `_editops` and `_opcodes` functions of the Levenshtein, Indel, LCS and Hamming metrics.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

// Added one by one by the module body, each at its place among the metric functions; made on
// first use, while the module is made.
py::FunctionRecord& levenshtein_editops_record();
py::FunctionRecord& levenshtein_opcodes_record();
py::FunctionRecord& hamming_editops_record();
py::FunctionRecord& hamming_opcodes_record();
py::FunctionRecord& indel_editops_record();
py::FunctionRecord& indel_opcodes_record();
py::FunctionRecord& lcs_seq_editops_record();
py::FunctionRecord& lcs_seq_opcodes_record();

}  // namespace velkarin
