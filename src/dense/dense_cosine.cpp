// The dense channel of the hybrid search: cosines of a query embedding with candidate rows.
#include "dense/dense_cosine.hpp"

#include <algorithm>
#include <cmath>

#include "dense/dot_kernels.hpp"
#include "parallel/parts.hpp"

namespace velkarin {
namespace {

// Two groups of eight rows per pass of the dot lanes.
constexpr size_t kRowsPerPass = kDenseRowsPerPass;
static_assert(kRowsPerPass % kTileLanes == 0);

float norm_from_square_sum(float sum) { return sum > 0.0f ? std::sqrt(sum) : 1.0f; }

// Rows per part on the thread pool: whole passes, and few enough parts that each has work.
constexpr size_t kRowsPerPart = 1024;
static_assert(kRowsPerPart % kRowsPerPass == 0);

}  // namespace

float embedding_norm(std::span<const float> values) {
    return norm_from_square_sum(dot_sequential(values.data(), values.data(), values.size()));
}

std::vector<float> row_norms(const EmbeddingBlock& embeddings) {
    const size_t count = static_cast<size_t>(embeddings.rows);
    std::vector<float> norms(count);
    parallel::for_parts(count, kRowsPerPart, parallel::kParallelCandidatesAbove, [&](size_t begin, size_t end) {
        for (size_t first = begin; first < end; first += kTileLanes) {
            const size_t rows_here = std::min(kTileLanes, end - first);
            // A short last group repeats its first row as the spare lanes and drops their sums.
            const float* rows[kTileLanes];
            for (size_t j = 0; j < kTileLanes; ++j) rows[j] = embeddings.row(first + (j < rows_here ? j : 0)).data();
            float squares[kTileLanes];
            lane_sums<1, false, true>(rows, nullptr, static_cast<size_t>(embeddings.dim), nullptr, squares);
            for (size_t j = 0; j < rows_here; ++j) norms[first + j] = norm_from_square_sum(squares[j]);
        }
    });
    return norms;
}

void dense_cosine_range(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                        std::span<const float> query, float query_norm, size_t begin, size_t end, float* out) {
    const size_t m = std::min<size_t>(embeddings.dim, query.size());
    // A short pass repeats the query as its spare rows and drops their results.
    const auto pass_rows = [&](size_t first, const float** rows) {
        for (size_t j = 0; j < kRowsPerPass; ++j) {
            rows[j] = first + j < end ? embeddings.row(candidates[first + j]).data() : query.data();
        }
    };
    const float* rows[kRowsPerPass];
    const float* upcoming[kRowsPerPass];
    if (begin < end) pass_rows(begin, rows);
    for (size_t first = begin; first < end; first += kRowsPerPass) {
        const size_t count = std::min(kRowsPerPass, end - first);
        const bool more = end - first > kRowsPerPass;
        if (more) pass_rows(first + kRowsPerPass, upcoming);
        // Rows of consecutive documents lie back to back: fetched in address order.
        const bool next_in_one_block = end - first >= 2 * kRowsPerPass &&
                                       candidates[first + 2 * kRowsPerPass - 1] - candidates[first + kRowsPerPass] ==
                                           kRowsPerPass - 1;
        float dots[kRowsPerPass];
        if (next_in_one_block) {
            lane_sums<kRowsPerPass / kTileLanes, true, false>(
                rows, query.data(), m, dots, nullptr, nullptr, reinterpret_cast<const char*>(upcoming[0]),
                kRowsPerPass * static_cast<size_t>(embeddings.dim) * sizeof(float));
        } else {
            lane_sums<kRowsPerPass / kTileLanes, true, false>(rows, query.data(), m, dots, nullptr,
                                                              more ? upcoming : nullptr);
        }
        for (size_t j = 0; j < count; ++j) {
            out[first + j] = dots[j] / (embeddings.norms[candidates[first + j]] * query_norm);
        }
        if (more) std::copy_n(upcoming, kRowsPerPass, rows);
    }
}

std::vector<float> dense_cosine_scores(std::span<const uint64_t> candidates, const EmbeddingBlock& embeddings,
                                       std::span<const float> query, float query_norm) {
    std::vector<float> scores(candidates.size());
    parallel::for_parts(candidates.size(), kRowsPerPart, parallel::kParallelCandidatesAbove,
                        [&](size_t begin, size_t end) {
                            dense_cosine_range(candidates, embeddings, query, query_norm, begin, end, scores.data());
                        });
    return scores;
}

}  // namespace velkarin
