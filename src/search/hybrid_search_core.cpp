// One hybrid query: BM25 candidates re-ranked by fuzzy similarity and dense cosine, fused by
// reciprocal rank.
#include "search/hybrid_search_core.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>
#include <span>

#include "dense/dense_cosine.hpp"
#include "kernels/common.hpp"
#include "ranking/rrf.hpp"
#include "text/fuzzy_similarity.hpp"

namespace velkarin {
namespace {

// 10 n saturates: a huge n asks for every hit instead of a pool wrapped round to a few.
uint64_t pool_size(uint64_t n, uint64_t bm25_candidates) { return std::max(bm25_candidates, saturating_mul(10, n)); }

// The BM25 hits' documents in hit order; without a hit, every allowed document in index order
// (here a document past the mask's end is not allowed).
std::vector<uint64_t> candidate_documents(const std::vector<DocScore>& hits, uint64_t num_docs,
                                          const AllowedMask& mask) {
    std::vector<uint64_t> candidates;
    if (!hits.empty()) {
        candidates.reserve(hits.size());
        for (const DocScore& hit : hits) candidates.push_back(hit.index);
        return candidates;
    }
    const uint64_t covered = mask ? std::min<uint64_t>(num_docs, mask->size()) : num_docs;
    candidates.reserve(static_cast<size_t>(covered));
    for (uint64_t d = 0; d < covered; ++d) {
        if (!mask || (*mask)[d]) candidates.push_back(d);
    }
    return candidates;
}

// Runs fill(begin, end) over [0, count), on the thread pool above the parallel threshold.
template <class Fill>
void for_candidates(size_t count, Fill fill) {
    if (count <= kParallelCandidatesAbove) {
        fill(size_t{0}, count);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count),
                      [&](const tbb::blocked_range<size_t>& range) { fill(range.begin(), range.end()); });
}

// Candidate positions ranked by score, best first, NaN last. Up to 20 entries equal scores keep
// candidate order; beyond that the lower document index goes first, as in every ranked list of
// the library (so a search without embeddings ranks like the BM25 classes' rank fusion).
template <class Score>
std::vector<DocScore> rank_positions(const std::vector<Score>& scores, std::span<const uint64_t> candidates,
                                     uint64_t n = std::numeric_limits<uint64_t>::max()) {
    std::vector<DocScore> ranking(scores.size());
    for (size_t p = 0; p < scores.size(); ++p) ranking[p] = {static_cast<double>(scores[p]), p};
    sort_ranked_head(
        ranking, n, [](const DocScore& entry) { return entry.score; },
        [&](const DocScore& entry) { return candidates[entry.index]; });
    return ranking;
}

}  // namespace

std::vector<DocScore> hybrid_search_core(const HybridSearchIndex& index, std::string_view query,
                                         const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                         uint64_t bm25_candidates, const AllowedMask& mask) {
    const std::vector<DocScore> hits =
        bm25_top_n_masked(index.engine, query, pool_size(n, bm25_candidates), mask);
    const std::vector<uint64_t> candidates = candidate_documents(hits, index.num_docs(), mask);
    const auto& corpus = index.corpus();

    const FuzzyQuery fuzzy_query(query);
    std::vector<double> similarities(candidates.size());
    for_candidates(candidates.size(), [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            similarities[p] = indel_normalized_sim_str(fuzzy_query, corpus[candidates[p]]);
        }
    });
    const std::vector<DocScore> fuzzy_ranking = rank_positions(similarities, candidates);

    std::vector<DocScore> dense_ranking;
    const bool dense = index.embeddings && query_embedding != nullptr;
    if (dense) {
        if (query_embedding->size() != index.dim()) {
            throw QueryDimensionMismatch{query_embedding->size(), index.dim()};
        }
        const std::vector<float> cosines =
            dense_cosine_scores(candidates, *index.embeddings, *query_embedding, embedding_norm(*query_embedding));
        dense_ranking = rank_positions(cosines, candidates);
    }

    // Candidates are distinct documents, so one slot per candidate position serves as the
    // accumulator; the terms of a candidate are added in the order BM25, fuzzy, dense.
    std::vector<double> fused(candidates.size(), 0.0);
    const auto position = [](const DocScore& entry) { return entry.index; };
    if (!hits.empty()) {
        // Candidate p is hit p.
        for (size_t p = 0; p < hits.size(); ++p) fused[p] = fused[p] + rrf_term(rrf_k, uint64_t{p} + 1);
    }
    accumulate_rrf(std::span<const DocScore>(fuzzy_ranking), rrf_k, std::span<double>(fused), position);
    if (dense) accumulate_rrf(std::span<const DocScore>(dense_ranking), rrf_k, std::span<double>(fused), position);

    std::vector<DocScore> results = rank_positions(fused, candidates, n);
    for (DocScore& result : results) result.index = candidates[result.index];
    return results;
}

}  // namespace velkarin
