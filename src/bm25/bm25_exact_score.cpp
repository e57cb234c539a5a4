// The exact score of a visited document, summed in query order.
#include "bm25/bm25_exact_score.hpp"

#include <algorithm>

namespace velkarin::bm25_walk {

double ExactScorer::score(std::span<const HeldTerm> held, std::span<const QueryTerm> terms, parallel::PolledSteps& steps) {
    uint64_t tokens = 0;
    for (const HeldTerm& h : held) tokens += terms[h.slot].count;
    double sum = 0.0;
    // Few tokens are put in order; many take one pass over the query.
    if (tokens * 16 < query_terms_.size()) {
        steps.add(tokens);
        ordered_.clear();
        for (const HeldTerm& h : held) {
            const QueryTerm& term = terms[h.slot];
            for (uint32_t t = term.first_token; t < term.first_token + term.count; ++t) {
                ordered_.emplace_back(query_positions_[t], h.product);
            }
        }
        // Positions are distinct: ordering by them alone is a strict weak order.
        std::sort(ordered_.begin(), ordered_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, product] : ordered_) sum = sum + product;
        return sum;
    }
    steps.add(query_terms_.size());
    for (const HeldTerm& h : held) {
        held_slot_[h.slot] = 1;
        value_of_slot_[h.slot] = h.product;
    }
    for (size_t i = 0; i < query_terms_.size(); ++i) {
        if (query_terms_[i] && held_slot_[token_slot_[i]]) sum = sum + value_of_slot_[token_slot_[i]];
    }
    for (const HeldTerm& h : held) held_slot_[h.slot] = 0;
    return sum;
}

}  // namespace velkarin::bm25_walk
