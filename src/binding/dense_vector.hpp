// Reading dense float32 vectors and lists of them from Python sequences.
#pragma once

#include <Python.h>

#include <cstdint>

#include "dense/dense_rows.hpp"
#include "dense/embedding_block_builder.hpp"

namespace velkarin {

// A non-`str` sequence of numbers, each through the interpreter's float conversion, narrowed to
// f32. TypeErrors are raised as "argument '{name}': {message}"; other errors pass unchanged.
DenseVector extract_dense_vector(PyObject* obj, const char* name);

// A non-`str` sequence of such vectors. Row lengths are not checked.
DenseRows extract_dense_vector_list(PyObject* obj, const char* name);

// The embeddings of an index over `expected_rows` documents, read as such a sequence with each row
// written straight to its place in the index's block. Every row is read, whatever its length or
// count; the builder holds the shape for the caller's checks.
EmbeddingBlockBuilder extract_embedding_rows(PyObject* obj, const char* name, uint64_t expected_rows);

}  // namespace velkarin
