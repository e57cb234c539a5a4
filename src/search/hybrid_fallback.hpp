// The hybrid search when BM25 finds nothing: every allowed document through the fuzzy and dense
// channels, fused by reciprocal rank, with only as much of each ranking worked out as the best n need.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ranking/select_top_n.hpp"
#include "search/hybrid_index.hpp"

namespace velkarin {

// Best first, at most n (fused score, document index) entries, exactly the head of the full
// evaluation: every allowed document (index order; none past the mask's end) ranked by fuzzy
// similarity and, when `query_embedding` is given (its length already checked against the index's
// dimension), by cosine; each ranking and the fused list ordered by score, NaN last, equal scores
// by the lower document.
std::vector<DocScore> hybrid_fallback_search(const HybridSearchIndex& index, std::string_view query,
                                             const DenseVector* query_embedding, uint64_t n, uint64_t rrf_k,
                                             const AllowedMask& mask);

}  // namespace velkarin
