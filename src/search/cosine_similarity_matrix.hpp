// The module function `cosine_similarity_matrix`: dot products of two lists of embeddings.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

extern py::FunctionRecord cosine_similarity_matrix_record;

}  // namespace velkarin
