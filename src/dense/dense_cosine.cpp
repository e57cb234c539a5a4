// The dense channel of the hybrid search: cosines of a query embedding with candidate rows.
#include "dense/dense_cosine.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "dense/dot_kernels.hpp"

namespace velkarin {
namespace {

float norm_from_square_sum(float sum) { return sum > 0.0f ? std::sqrt(sum) : 1.0f; }

// Candidates [begin, end) into out[begin, end): eight rows per pass; a short last pass repeats the
// query as its spare rows and drops their results.
void score_range(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                 std::span<const float> query, float query_norm, size_t begin, size_t end, float* out) {
    const size_t m = std::min<size_t>(embeddings.dim, query.size());
    for (size_t first = begin; first < end; first += kTileLanes) {
        const size_t count = std::min(kTileLanes, end - first);
        const float* rows[kTileLanes];
        for (size_t j = 0; j < kTileLanes; ++j) {
            rows[j] = j < count ? embeddings.row(candidates[first + j]).data() : query.data();
        }
        float dots[kTileLanes];
        float squares[kTileLanes];
        dot_and_square_lanes(rows, query.data(), m, dots, squares);
        for (size_t j = 0; j < count; ++j) {
            out[first + j] = dots[j] / (norm_from_square_sum(squares[j]) * query_norm);
        }
    }
}

}  // namespace

float embedding_norm(std::span<const float> values) {
    return norm_from_square_sum(dot_sequential(values.data(), values.data(), values.size()));
}

std::vector<float> dense_cosine_scores(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                                       std::span<const float> query, float query_norm) {
    std::vector<float> scores(candidates.size());
    if (candidates.size() <= kParallelCandidatesAbove) {
        score_range(candidates, embeddings, query, query_norm, 0, candidates.size(), scores.data());
        return scores;
    }
    // Parts are whole groups of eight candidates, so no row is split across two passes.
    const size_t groups = (candidates.size() + kTileLanes - 1) / kTileLanes;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups), [&](const tbb::blocked_range<size_t>& range) {
        score_range(candidates, embeddings, query, query_norm, range.begin() * kTileLanes,
                    std::min(candidates.size(), range.end() * kTileLanes), scores.data());
    });
    return scores;
}

}  // namespace velkarin
