// The dense channel of the hybrid search: cosines of a query embedding with candidate rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dense/dense_rows.hpp"

namespace velkarin {

// More candidates than this are scored on the thread pool.
inline constexpr size_t kParallelCandidatesAbove = 2000;

// sqrt of the float32 sum of squares when that sum is above 0; otherwise (all zeros, NaN) 1.0.
float embedding_norm(std::span<const float> values);

// One cosine per candidate document, in candidate order: dot(row, q) / (row norm * query_norm), in
// float32, the dot over the shorter of the two lengths. NaN in the inputs gives NaN cosines.
std::vector<float> dense_cosine_scores(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                                       std::span<const float> query, float query_norm);

}  // namespace velkarin
