// The joiner's own data: named arrays of elements carrying a text, a sparse and a dense vector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dense/dense_rows.hpp"

namespace velkarin {

struct SparseEntry {
    uint32_t id;
    float weight;
};

// Sorted by id, ids distinct. An empty vector is a vector: it activates the sparse channel.
using SparseVector = std::vector<SparseEntry>;

using JoinDenseVector = DenseVector;

struct JoinElement {
    std::optional<std::string> text;
    std::optional<SparseVector> sparse;
    std::optional<JoinDenseVector> dense;
};

struct JoinArray {
    std::string name;  // names need not be unique; arrays are told apart by position
    std::vector<JoinElement> elements;
};

// Settings are stored exactly as given: NaN, negative or zero weights simply switch a channel off.
// The constructor states every setting; the defaults a caller sees belong to its argument description.
struct MultiJoiner {
    std::vector<JoinArray> arrays;
    std::string bm25_variant;
    double text_weight = 0.0;
    double sparse_weight = 0.0;
    double dense_weight = 0.0;
    double bm25_k1 = 0.0;
    double bm25_b = 0.0;
    uint64_t rrf_k = 0;
    uint64_t bm25_candidates = 0;
};

}  // namespace velkarin
