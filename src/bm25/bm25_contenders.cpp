// The per-query set-up of the top-n walk: the query's distinct terms, their bounds over all of
// their postings, and their order by bound.
#include "bm25/bm25_contenders.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

namespace velkarin {

std::optional<Bm25Contenders> Bm25Contenders::prepare(const Bm25Engine& engine,
                                                      std::span<const std::optional<uint32_t>> query_terms) {
    // No finite bound keeps the sign of a -0.0 product, nor covers the rounding of more tokens than
    // kMostBoundedTokens (`bm25_score_bounds.hpp`): such a query is scored in full by the caller.
    if (engine.has_negative_zero_product) return std::nullopt;
    Bm25Contenders walk(engine);
    // Distinct terms in order of first appearance, with their tokens.
    absl::flat_hash_map<uint32_t, uint32_t> distinct_of_term;
    std::vector<uint32_t> distinct;
    std::vector<std::vector<uint32_t>> positions;
    uint64_t known_tokens = 0;
    for (size_t i = 0; i < query_terms.size(); ++i) {
        walk.steps_.add(1);
        if (!query_terms[i]) continue;
        ++known_tokens;
        const auto [found, inserted] = distinct_of_term.try_emplace(*query_terms[i], static_cast<uint32_t>(distinct.size()));
        if (inserted) {
            distinct.push_back(*query_terms[i]);
            positions.emplace_back();
        }
        positions[found->second].push_back(static_cast<uint32_t>(i));
    }
    if (known_tokens > bm25_bounds::kMostBoundedTokens) return std::nullopt;
    // Each distinct term's bound over all of its postings.
    std::vector<QueryTerm> terms;
    terms.reserve(distinct.size());
    for (size_t j = 0; j < distinct.size(); ++j) {
        walk.steps_.add(1);
        const uint32_t term = distinct[j];
        const double idf = engine.idf[term];
        const std::optional<double> bound = bm25_bounds::product_bound(idf, engine.term_weights[term]);
        if (!bound) return std::nullopt;
        const auto count = static_cast<uint32_t>(positions[j].size());
        terms.push_back({term, idf, bm25_bounds::counted(*bound, count), count, 0});
    }
    // Slots follow the order of ascending counted bounds (stable), so that the lagging terms are
    // always a prefix.
    std::vector<uint32_t> order(distinct.size());
    for (uint32_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return terms[a].counted_bound < terms[b].counted_bound; });
    walk.exact_score_ = bm25_walk::ExactScorer(query_terms);
    walk.lagging_sum_.push_back(0.0);
    walk.terms_.reserve(order.size());
    walk.cursors_.reserve(order.size());
    for (uint32_t s = 0; s < order.size(); ++s) {
        walk.steps_.add(1 + positions[order[s]].size());
        QueryTerm& term = terms[order[s]];
        term.first_token = walk.exact_score_.add_slot(positions[order[s]]);
        walk.lagging_sum_.push_back(walk.lagging_sum_.back() + term.counted_bound);
        walk.term_slots_.add(term.term, s);
        walk.terms_.push_back(term);
        walk.cursors_.emplace_back(engine.postings, term.term);
    }
    for (const QueryTerm& term : walk.terms_) walk.postings_per_window_ += walk.window_postings(term);
    walk.widening_ = bm25_bounds::SumWidening(known_tokens);
    walk.exact_score_.make_scratch();
    return walk;
}

}  // namespace velkarin
