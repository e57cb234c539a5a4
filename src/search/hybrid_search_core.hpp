// One hybrid query: BM25 candidates re-ranked by fuzzy similarity and dense cosine, fused by
// reciprocal rank.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "search/hybrid_index.hpp"

namespace velkarin {

// A query embedding whose length differs from the index's dimension.
struct QueryDimensionMismatch {
    uint64_t given;
    uint64_t expected;
};

// Best first, at most n entries, each (fused score, document index); duplicate texts are separate
// documents. `query_embedding` is ignored unless the index has embeddings; the channels follow the
// candidate pool of max(bm25_candidates, 10 n) BM25 hits, or every allowed document when BM25 finds
// nothing. Throws QueryDimensionMismatch.
std::vector<DocScore> hybrid_search_core(const HybridSearchIndex& index, std::string_view query,
                                         const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                         uint64_t bm25_candidates, const AllowedMask& mask);

}  // namespace velkarin
