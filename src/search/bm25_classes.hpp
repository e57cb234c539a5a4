// The Python classes BM25Index, BM25L, BM25Plus and BM25T.
#pragma once

#include <Python.h>

namespace velkarin {

// Adds the four classes in this order: BM25Index, BM25L, BM25Plus, BM25T.
void register_bm25_classes(PyObject* module);

}  // namespace velkarin
