// The exact BM25 score of a document the top-n walk visits, from the products of the query terms
// it holds: summed over the query's tokens in query order from +0.0, as every score is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bm25/bm25_walk_terms.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin::bm25_walk {

class ExactScorer {
public:
    ExactScorer() = default;
    explicit ExactScorer(std::span<const std::optional<uint32_t>> query_terms)
        : query_terms_(query_terms), token_slot_(query_terms.size(), 0) {}

    // Gives the next slot the query tokens at `positions`; returns where they start in the
    // positions grouped by slot.
    uint32_t add_slot(std::span<const uint32_t> positions) {
        const auto slot = static_cast<uint32_t>(slots_);
        const auto first_token = static_cast<uint32_t>(query_positions_.size());
        for (const uint32_t position : positions) {
            query_positions_.push_back(position);
            token_slot_[position] = slot;
        }
        ++slots_;
        return first_token;
    }
    // Once every slot is added.
    void make_scratch() {
        value_of_slot_.assign(slots_, 0.0);
        held_slot_.assign(slots_, 0);
    }

    // The score of a document that holds the terms of `held` and no other query term: their
    // products over the query's tokens, in query order from +0.0.
    double score(std::span<const HeldTerm> held, std::span<const QueryTerm> terms, parallel::PolledSteps& steps);

private:
    std::span<const std::optional<uint32_t>> query_terms_;
    size_t slots_ = 0;
    std::vector<uint32_t> query_positions_;  // the query's token positions, grouped by slot
    std::vector<uint32_t> token_slot_;       // per query token of a known term: its slot

    // During a score of few tokens: (position, product).
    std::vector<std::pair<uint32_t, double>> ordered_;
    // During a score of many tokens: per slot its product and whether the document holds it; 0.0
    // and 0 elsewhere.
    std::vector<double> value_of_slot_;
    std::vector<uint8_t> held_slot_;
};

}  // namespace velkarin::bm25_walk
