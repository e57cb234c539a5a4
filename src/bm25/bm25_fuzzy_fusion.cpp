// BM25 candidates ranked again by fuzzy similarity and fused by reciprocal rank.
#include "bm25/bm25_fuzzy_fusion.hpp"

#include <algorithm>

#include "kernels/common.hpp"
#include "parallel/parts.hpp"
#include "ranking/rrf.hpp"
#include "text/fuzzy_similarity.hpp"

namespace velkarin {
namespace {

std::vector<uint64_t> candidate_documents(const std::vector<DocScore>& hits) {
    std::vector<uint64_t> candidates;
    candidates.reserve(hits.size());
    for (const DocScore& hit : hits) candidates.push_back(hit.index);
    return candidates;
}

// Candidates per part on the pool: a candidate's fuzzy similarity is a microsecond or so.
constexpr size_t kCandidatesPerPart = 256;

// Each candidate's similarity in its own slot, on the thread pool above kParallelCandidatesAbove.
std::vector<double> candidate_similarities(const Bm25Engine& engine, std::string_view query,
                                           std::span<const uint64_t> candidates) {
    const FuzzyQuery fuzzy_query(query);
    const auto& corpus = engine.corpus();
    std::vector<double> similarities(candidates.size());
    parallel::for_parts(candidates.size(), kCandidatesPerPart, parallel::kParallelCandidatesAbove,
                        [&](size_t begin, size_t end) {
                            indel_normalized_sims_str(fuzzy_query, end - begin,
                                                      [&](size_t i) { return corpus[candidates[begin + i]]; },
                                                      similarities.data() + begin);
                        });
    return similarities;
}

}  // namespace

uint64_t fusion_pool_size(uint64_t n, uint64_t bm25_candidates) noexcept {
    return std::max(bm25_candidates, saturating_mul(10, n));
}

Bm25FuzzyFusion bm25_fuzzy_fusion_of_hits(const Bm25Engine& engine, std::string_view query,
                                          const std::vector<DocScore>& hits, uint64_t rrf_k) {
    Bm25FuzzyFusion fusion;
    fusion.candidates = candidate_documents(hits);
    const std::vector<double> similarities = candidate_similarities(engine, query, fusion.candidates);
    const std::vector<DocScore> fuzzy_ranking = rank_candidates(similarities, fusion.candidates);

    // Candidates are distinct documents, so one slot per candidate position serves as the
    // accumulator; candidate p is hit p.
    fusion.fused.assign(fusion.candidates.size(), 0.0);
    for (size_t p = 0; p < hits.size(); ++p) fusion.fused[p] = fusion.fused[p] + rrf_term(rrf_k, uint64_t{p} + 1);
    accumulate_rrf(std::span<const DocScore>(fuzzy_ranking), rrf_k, std::span<double>(fusion.fused),
                   [](const DocScore& entry) { return entry.index; });
    return fusion;
}

std::vector<DocScore> best_fused(const Bm25FuzzyFusion& fusion, uint64_t n) {
    std::vector<DocScore> results = rank_candidates(fusion.fused, fusion.candidates, n);
    for (DocScore& result : results) result.index = fusion.candidates[result.index];
    return results;
}

}  // namespace velkarin
