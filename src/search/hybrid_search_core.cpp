// One hybrid query: BM25 candidates re-ranked by fuzzy similarity and dense cosine, fused by
// reciprocal rank.
#include "search/hybrid_search_core.hpp"

#include <span>

#include "bm25/bm25_fuzzy_fusion.hpp"
#include "dense/dense_cosine.hpp"
#include "ranking/rrf.hpp"
#include "search/hybrid_fallback.hpp"

namespace velkarin {

// The BM25 hits of the masked corpus form the candidate pool; fuzzy and, when available, dense
// rankings of those candidates are then fused.
std::vector<DocScore> hybrid_search_core(const HybridSearchIndex& index, std::string_view query,
                                         const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                         uint64_t bm25_candidates, const AllowedMask& mask) {
    const std::vector<DocScore> hits =
        bm25_top_n_masked(index.engine, query, fusion_pool_size(n, bm25_candidates), mask);
    const bool dense = index.embeddings && query_embedding != nullptr;
    // The dimension is checked after BM25 runs but before the fallback, so a mismatched embedding
    // throws even when BM25 finds nothing.
    if (dense && query_embedding->size() != index.dim()) {
        throw QueryDimensionMismatch{query_embedding->size(), index.dim()};
    }
    // With no BM25 hits the fallback ranks every allowed document, and it gets the embedding only
    // when the index has embeddings.
    if (hits.empty()) return hybrid_fallback_search(index, query, dense ? query_embedding : nullptr, n, rrf_k, mask);
    Bm25FuzzyFusion fusion = bm25_fuzzy_fusion_of_hits(index.engine, query, hits, rrf_k);
    if (dense) {
        // The dense terms come after the BM25 and fuzzy terms of each candidate.
        const std::vector<float> cosines =
            dense_cosine_scores(fusion.candidates, *index.embeddings, *query_embedding, embedding_norm(*query_embedding));
        // The cosine ranking is built over the same candidates, so its entries' indices line up
        // with `fusion.fused`.
        const std::vector<DocScore> dense_ranking = rank_candidates(cosines, fusion.candidates);
        accumulate_rrf(std::span<const DocScore>(dense_ranking), rrf_k, std::span<double>(fusion.fused),
                       [](const DocScore& entry) { return entry.index; });
    }
    // Picks the best n of the fused scores accumulated over every channel.
    return best_fused(fusion, n);
}

}  // namespace velkarin
