// Reading dense float32 vectors and lists of them from Python sequences.
#pragma once

#include <Python.h>

#include <cstdint>

#include "dense/dense_rows.hpp"
#include "dense/embedding_block_builder.hpp"

namespace velkarin {

// What a vector's declared length (`len()`) is taken for.
enum class DeclaredLength {
    // Only to size the first reservation: a length that lies costs nothing.
    hint,
    // Also to refuse, before anything of it is read, a vector that could not be held in memory at
    // all (`dense/room_for_floats.hpp`), as Python's own `list()` refuses it: an endless
    // `range(2**40)` is not read element by element for as long as it lasts.
    refuses_unholdable,
};

// A non-`str` sequence of numbers, each through the interpreter's float conversion, narrowed to
// f32. TypeErrors are raised as "argument '{name}': {message}"; other errors pass unchanged, and a
// vector refused for its length raises MemoryError. The lock stays with the caller throughout,
// who may hold a borrow of its own.
DenseVector extract_dense_vector(PyObject* obj, const char* name, DeclaredLength declared = DeclaredLength::hint);

// A non-`str` sequence of such vectors. Row lengths are not checked. Other threads may take turns
// with the lock while the rows are read: the caller holds no borrow.
DenseRows extract_dense_vector_list(PyObject* obj, const char* name);

// The embeddings of an index over `expected_rows` documents, read as such a sequence with each row
// written straight to its place in the index's block. Every row is read, whatever its length or
// count, but for one whose declared length could not be held (`take_unholdable_row`): it is
// counted by that length, unread, as a buffer's row of that shape is. The builder's `finish` gives
// the shape.
// Other threads may take turns with the lock while the rows are read: the caller holds no borrow.
EmbeddingBlockBuilder extract_embedding_rows(PyObject* obj, const char* name, uint64_t expected_rows);

}  // namespace velkarin
