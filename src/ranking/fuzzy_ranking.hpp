// Every allowed document of a corpus ranked by fuzzy similarity to a query, worked out only as far
// as the best n need: a document whose length alone bounds its similarity below the running n-th
// score is never scored, and no ranking is sorted beyond its head.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ranking/select_top_n.hpp"
#include "text/fuzzy_similarity.hpp"
#include "text/packed_texts.hpp"

namespace velkarin {

// select_top_n over the similarities of every document of `corpus`, admitting every document: the
// same entries in the same order, ties included (the heap's array order up to 20 entries in the
// heap mode).
std::vector<DocScore> fuzzy_select_top_n(const PackedTexts& corpus, std::string_view query, uint64_t n);

// The first min(depth, count) entries (similarity, position) of the ranking of the documents at
// positions [0, count) of `documents` (every document of the corpus in index order when absent):
// by similarity, then by the lower position. On the thread pool for many documents.
std::vector<DocScore> fuzzy_ranking_head(const PackedTexts& corpus, const FuzzyQuery& query,
                                         std::optional<std::span<const uint64_t>> documents, uint64_t depth);

// Reciprocal rank fusion of the fuzzy ranking alone, over the allowed `documents` (ascending): each
// scores 0.0 + 1/(rrf_k + its rank), its accumulator's one term. The best n (fused score, document),
// equal fused scores by the lower document: the head of the full evaluation.
std::vector<DocScore> fuzzy_rank_fusion_top_n(const PackedTexts& corpus, std::string_view query,
                                              std::span<const uint64_t> documents, uint64_t n, uint64_t rrf_k);

}  // namespace velkarin
