// The module function `cosine_similarity_matrix`: dot products of two lists of embeddings.
#pragma once

#include "binding/module.hpp"

namespace velkarin {

void register_cosine_similarity_matrix(PyObject* module);

}  // namespace velkarin
