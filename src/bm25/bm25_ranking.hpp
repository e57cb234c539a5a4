// The ranked operations of the BM25 indexes on top of the scoring core: fuzzy re-ranking,
// reciprocal rank fusion, the phrase proximity boost and per-term explanations (the fuzzy-only
// ranking is `fuzzy_select_top_n`, in ranking/). Every result is a list of DocScore (document
// index, score), best first; callers copy the texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "bm25/bm25_engine.hpp"
#include "parallel/polled_runs.hpp"
#include "ranking/select_top_n.hpp"

namespace velkarin {

// BM25's best max(bm25_candidates, 10 n) re-ranked by
// (1 - fuzzy_weight) * rescaled BM25 + fuzzy_weight * similarity; fuzzy-only when BM25 finds nothing.
std::vector<DocScore> bm25_fuzzy_rerank(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                        uint64_t bm25_candidates, double fuzzy_weight);

// BM25 hits fused with their fuzzy ranking by reciprocal rank fusion; with no hit, every allowed
// document (covered by the mask and true there) ranked by similarity alone. Each hit keeps its own
// document, so equal texts are separate entries.
std::vector<DocScore> bm25_rrf_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n,
                                     uint64_t bm25_candidates, uint64_t rrf_k, const AllowedMask& mask);

// The proximity measure of one query, reused across documents: the share of neighbouring
// query-token pairs (tokens i and i + 1) whose terms occur within `window` positions of each other in
// a document (either order; a pair of equal terms as soon as the term occurs); for a one-token query
// 1.0 when the document holds it. One walk over the document, ending once every pair is close.
class PhraseQuery {
public:
    PhraseQuery(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms);
    double proximity(const Bm25Engine& engine, uint64_t doc, uint64_t window);

    // For queries of two tokens or more, in two steps: how many neighbouring pairs have both terms
    // in the document (the proximity is at most that share), then the proximity itself.
    size_t pair_count() const noexcept { return terms_.size() > 0 ? terms_.size() - 1 : 0; }
    uint64_t pairs_held(const Bm25Engine& engine, uint64_t doc);
    // The same from the query terms the document holds, each once (no search in the postings).
    uint64_t pairs_held(std::span<const uint32_t> held_terms);
    double proximity_of_held(const Bm25Engine& engine, uint64_t doc, uint64_t window, uint64_t held);

private:
    bool holds(const Bm25Engine& engine, uint32_t slot, uint64_t doc);
    // How many neighbouring pairs have both terms marked in present_.
    uint64_t count_held_pairs() const noexcept;

    static constexpr size_t kLinearSearchTerms = 8;
    std::span<const std::optional<uint32_t>> terms_;
    std::vector<uint32_t> slot_terms_;                         // slot -> term id
    std::vector<uint64_t> is_query_term_;                      // one bit per term id of the index
    absl::flat_hash_map<uint32_t, uint32_t> slots_;            // term id -> slot of the distinct term
    std::vector<std::optional<uint32_t>> slot_of_pair_side_;  // per query token: its slot
    std::vector<std::vector<size_t>> pairs_of_slot_;           // per slot: the pairs it belongs to
    std::vector<std::optional<uint64_t>> last_seen_;           // per slot, during a walk
    std::vector<bool> close_;                                  // per pair, during a walk
    std::vector<PostingCursor> cursor_;                        // per slot: position in its postings
    std::vector<uint8_t> present_;                             // per slot, for the current document
    // A long query's set-up and each document's pass over its terms and pairs take interruption
    // points.
    parallel::PolledSteps steps_;
};

// Every document with a positive BM25 score, boosted by s * ((phrase_boost - 1) * proximity + 1).
std::vector<DocScore> bm25_phrase_top_n(const Bm25Engine& engine, std::string_view query, uint64_t n, uint64_t window,
                                        double phrase_boost);

struct ExplainRow {
    std::string term;
    double idf;
    double tf_norm;
    double term_score;
};

// One row per query token; `doc` must be below N.
std::vector<ExplainRow> bm25_explain(const Bm25Engine& engine, std::string_view query, uint64_t doc);

}  // namespace velkarin
