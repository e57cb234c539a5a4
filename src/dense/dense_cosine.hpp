// The dense channel of the hybrid search: cosines of a query embedding with candidate rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dense/dense_rows.hpp"

namespace velkarin {

// Rows scored together by the dot lanes.
inline constexpr size_t kDenseRowsPerPass = 16;

// sqrt of the float32 sum of squares when that sum is above 0; otherwise (all zeros, NaN) 1.0.
float embedding_norm(std::span<const float> values);

// embedding_norm of every row, in row order, on the thread pool for many rows. A row's norm does
// not depend on the query, so an index works them out once.
std::vector<float> row_norms(const EmbeddingBlock& embeddings);

// One cosine per candidate document, in candidate order: dot(row, q) / (row norm * query_norm), in
// float32, the dot over the shorter of the two lengths, the row norms from `embeddings.norms`. NaN
// in the inputs gives NaN cosines.
std::vector<float> dense_cosine_scores(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                                       std::span<const float> query, float query_norm);

// The same into out[begin, end) for candidates [begin, end), on the calling thread. A part of a
// multiple of 256 candidates takes all its passes in blocks, for any row length.
void dense_cosine_range(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                        std::span<const float> query, float query_norm, size_t begin, size_t end, float* out);

}  // namespace velkarin
