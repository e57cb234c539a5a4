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

// Which candidates a pass of the dot lanes takes. The hardware prefetcher follows at most one
// ascending stream in each 4 KB of memory, so sixteen rows that lie back to back, several to a
// 4 KB page, are sixteen streams it cannot follow. Whole blocks of `stride` passes therefore give
// pass p of a block every stride-th candidate from p: consecutive documents then have rows 4 KB or
// more apart, one stream a page. The candidates after the last whole block go in order.
class PassPlan {
public:
    PassPlan(size_t begin, size_t end, uint64_t dim)
        : begin_(begin), end_(end), stride_(stride_for(dim)),
          whole_passes_((end - begin) / (stride_ * kRowsPerPass) * stride_),
          passes_(whole_passes_ + (end - begin - whole_passes_ * kRowsPerPass + kRowsPerPass - 1) / kRowsPerPass) {}

    size_t passes() const { return passes_; }

    // The candidates of pass `pass` into `positions`; returns how many (up to kRowsPerPass).
    size_t positions_of(size_t pass, size_t* positions) const {
        if (pass < whole_passes_) {
            const size_t first = begin_ + pass / stride_ * stride_ * kRowsPerPass + pass % stride_;
            for (size_t j = 0; j < kRowsPerPass; ++j) positions[j] = first + j * stride_;
            return kRowsPerPass;
        }
        const size_t first = begin_ + pass * kRowsPerPass;
        const size_t count = std::min(kRowsPerPass, end_ - first);
        for (size_t j = 0; j < count; ++j) positions[j] = first + j;
        return count;
    }

private:
    // The least power of two of rows, at most kWidestStride, that spans 4 KB.
    static size_t stride_for(uint64_t dim) {
        constexpr uint64_t kStreamSpan = 4096;
        const uint64_t row_bytes = dim * sizeof(float);
        size_t stride = 1;
        while (stride < kWidestStride && stride * row_bytes < kStreamSpan) stride *= 2;
        return stride;
    }

    // Blocks of at most 16 passes of 16 rows, 256 candidates, which the callers' parts of 1024
    // fill whole; rows of fewer than 64 floats stay short of 4 KB apart.
    static constexpr size_t kWidestStride = 16;

    size_t begin_;
    size_t end_;
    size_t stride_;
    size_t whole_passes_;
    size_t passes_;
};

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
    const PassPlan plan(begin, end, embeddings.dim);
    // A short pass repeats the query as its spare rows and drops their results.
    const auto rows_of = [&](const size_t* positions, size_t count, const float** rows) {
        for (size_t j = 0; j < kRowsPerPass; ++j) {
            rows[j] = j < count ? embeddings.row(candidates[positions[j]]).data() : query.data();
        }
    };
    size_t positions[kRowsPerPass];
    size_t upcoming_positions[kRowsPerPass];
    const float* rows[kRowsPerPass];
    const float* upcoming[kRowsPerPass];
    size_t count = plan.passes() > 0 ? plan.positions_of(0, positions) : 0;
    rows_of(positions, count, rows);
    for (size_t pass = 0; pass < plan.passes(); ++pass) {
        const bool more = pass + 1 < plan.passes();
        size_t upcoming_count = 0;
        if (more) {
            upcoming_count = plan.positions_of(pass + 1, upcoming_positions);
            rows_of(upcoming_positions, upcoming_count, upcoming);
        }
        float dots[kRowsPerPass];
        lane_sums<kRowsPerPass / kTileLanes, true, false>(rows, query.data(), m, dots, nullptr, more ? upcoming : nullptr);
        for (size_t j = 0; j < count; ++j) {
            out[positions[j]] = dots[j] / (embeddings.norms[candidates[positions[j]]] * query_norm);
        }
        if (more) {
            std::copy_n(upcoming_positions, upcoming_count, positions);
            std::copy_n(upcoming, kRowsPerPass, rows);
            count = upcoming_count;
        }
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
