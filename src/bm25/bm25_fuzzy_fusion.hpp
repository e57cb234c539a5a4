// BM25 candidates ranked again by fuzzy similarity and fused by reciprocal rank: the one pipeline
// behind `get_top_n_rrf` and the hybrid search, which may add further channels before ranking.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "ranking/select_top_n.hpp"

namespace velkarin {

// How many BM25 hits a fused ranking draws on: max(bm25_candidates, 10 n). 10 n saturates, so a huge
// n asks for every hit instead of a pool wrapped round to a few.
uint64_t fusion_pool_size(uint64_t n, uint64_t bm25_candidates) noexcept;

struct Bm25FuzzyFusion {
    // The BM25 hits' documents in hit order. Each hit keeps its own document, so equal texts are
    // separate candidates.
    std::vector<uint64_t> candidates;
    // Per candidate: its BM25 term, then its fuzzy term; the order of the terms fixes the sums.
    std::vector<double> fused;
};

// The fusion of BM25 hits drawn with `fusion_pool_size(n, bm25_candidates)` (a query without a hit
// is ranked by `fuzzy_rank_fusion_top_n` instead, which gives the head of this fusion's ranking).
Bm25FuzzyFusion bm25_fuzzy_fusion_of_hits(const Bm25Engine& engine, std::string_view query,
                                          const std::vector<DocScore>& hits, uint64_t rrf_k);

// Candidate positions ranked by score, best first, NaN last, at most n: up to 20 entries equal
// scores keep candidate order, beyond that the lower document goes first, as in every ranked list.
template <class Score>
std::vector<DocScore> rank_candidates(const std::vector<Score>& scores, std::span<const uint64_t> candidates,
                                      uint64_t n = std::numeric_limits<uint64_t>::max()) {
    std::vector<DocScore> ranking(scores.size());
    for (size_t p = 0; p < scores.size(); ++p) ranking[p] = {static_cast<double>(scores[p]), p};
    sort_ranked_head(
        ranking, n, [](const DocScore& entry) { return entry.score; },
        [&](const DocScore& entry) { return candidates[entry.index]; });
    return ranking;
}

// The best n candidates by fused score, as (fused score, document).
std::vector<DocScore> best_fused(const Bm25FuzzyFusion& fusion, uint64_t n);

}  // namespace velkarin
