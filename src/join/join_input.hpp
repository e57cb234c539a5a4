// Reading the per-element parts of `add_array` from Python: texts, sparse and dense vectors.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "join/join_records.hpp"

namespace velkarin {

// Each reader takes the argument object (not None) and raises with the argument-name rule applied.
std::vector<std::optional<std::string>> read_join_texts(PyObject* texts);
std::vector<std::optional<SparseVector>> read_join_sparse(PyObject* sparse);
std::vector<std::optional<JoinDenseVector>> read_join_dense(PyObject* dense);

}  // namespace velkarin
