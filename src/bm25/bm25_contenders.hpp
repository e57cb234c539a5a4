// The documents of a BM25 query that can still enter a ranking, walked in document order over the
// postings of the query terms only, skipping by score bounds (MaxScore over terms, refined by
// the weight range of each block of postings).
//
// Why a skip is safe: a score is the sum, in query order from +0.0, of idf x weight over the query
// tokens the document holds. Rounded addition and multiplication are monotone, so the same sum with
// every product replaced by something at least as large is at least the score: a bound computed
// that way, in the same order, is never below the exact score, bit for bit. A term the document may
// lack is bounded by max(0.0, its largest product). Only where no finite bound exists (a NaN idf, an
// infinite product, a -0.0 product whose sign the skipped sums would lose) does the walk refuse to
// start, and the caller scores every document.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "bm25/bm25_engine.hpp"

namespace velkarin {

class Bm25Contenders {
public:
    // Nothing when a bound cannot be proved for some query term (see above).
    static std::optional<Bm25Contenders> prepare(const Bm25Engine& engine,
                                                 std::span<const std::optional<uint32_t>> query_terms);

    // Calls visit(doc, score) with the exact score of each document, in ascending order, that holds
    // a query term, is allowed by `mask` (true there, or past its end) and whose bound passes
    // `can_enter(bound)`. `can_enter` must be monotone (false for a bound stays false for every
    // lower one) and may only grow stricter as the walk goes; it is asked again after each visit.
    template <class CanEnter, class Visit>
    void walk(std::span<const uint8_t> mask, CanEnter can_enter, Visit visit);

private:
    struct Cursor {
        uint32_t term;
        double idf;
        double bound;  // max(0.0, largest product) over all of the term's postings
        PostingCursor posting;
        uint64_t block;  // for bounds: the first block that can hold the current document
        uint64_t block_end;
    };

    Bm25Contenders(const Bm25Engine& engine, std::span<const std::optional<uint32_t>> query_terms)
        : engine_(engine), query_terms_(query_terms) {}

    // An upper bound on idf x w for the weights w of `range`, never below 0.0; nothing when it
    // would not be finite.
    static std::optional<double> product_bound(double idf, const WeightRange& range) noexcept {
        if (std::isnan(idf)) return std::nullopt;
        if (range.low > range.high) return 0.0;  // only NaN weights: every product is NaN and never ranked
        const double product = idf >= 0.0 ? idf * range.high : idf * range.low;
        if (std::isnan(product) || product == std::numeric_limits<double>::infinity()) return std::nullopt;
        return std::max(product, 0.0);
    }

    // The query-order sum from +0.0 of value[slot] over the tokens whose term the index holds.
    double sum_in_query_order(const std::vector<double>& value) const noexcept {
        double sum = 0.0;
        for (size_t i = 0; i < query_terms_.size(); ++i) {
            if (query_terms_[i]) sum = sum + value[token_slot_[i]];
        }
        return sum;
    }

    // The exact score: only the terms the document holds, in query order.
    double exact_score() const noexcept {
        double sum = 0.0;
        for (size_t i = 0; i < query_terms_.size(); ++i) {
            if (query_terms_[i] && present_[token_slot_[i]]) sum = sum + value_[token_slot_[i]];
        }
        return sum;
    }

    bool holds(const Cursor& cursor, uint64_t doc) const noexcept {
        return !cursor.posting.at_end() && cursor.posting.doc() == doc;
    }

    double product_at(const Cursor& cursor) const noexcept {
        return cursor.idf * engine_.weight(cursor.term, cursor.posting.doc(), cursor.posting.tf());
    }

    // Moves the block of `cursor` to the first whose last document is at least `doc`, and returns
    // the bound of the products in it (0.0 past the term's last posting).
    double block_bound_at(Cursor& cursor, uint64_t doc) const noexcept {
        while (cursor.block < cursor.block_end && engine_.postings.block_last_doc(cursor.block) < doc) ++cursor.block;
        if (cursor.block == cursor.block_end) return 0.0;
        // Finite: the block's range lies within the term's, whose bound is finite.
        return *product_bound(cursor.idf, engine_.block_weights[cursor.block]);
    }

    const Bm25Engine& engine_;
    std::span<const std::optional<uint32_t>> query_terms_;
    std::vector<uint32_t> token_slot_;  // per query token whose term the index holds: its distinct term
    std::vector<Cursor> cursors_;       // per distinct term, ordered by ascending bound
    std::vector<double> value_;         // per distinct term, during a document: product or bound
    std::vector<uint8_t> present_;      // per distinct term, during a document
    std::vector<double> bound_value_;   // per distinct term, while the split is recomputed
};

inline std::optional<Bm25Contenders> Bm25Contenders::prepare(const Bm25Engine& engine,
                                                             std::span<const std::optional<uint32_t>> query_terms) {
    if (engine.has_negative_zero_product) return std::nullopt;
    Bm25Contenders walk(engine, query_terms);
    std::vector<uint32_t> distinct;
    walk.token_slot_.assign(query_terms.size(), 0);
    for (size_t i = 0; i < query_terms.size(); ++i) {
        if (!query_terms[i]) continue;
        const auto found = std::find(distinct.begin(), distinct.end(), *query_terms[i]);
        walk.token_slot_[i] = static_cast<uint32_t>(found - distinct.begin());
        if (found == distinct.end()) distinct.push_back(*query_terms[i]);
    }
    std::vector<Cursor> cursors;
    for (const uint32_t term : distinct) {
        const double idf = engine.idf[term];
        const std::optional<double> bound = product_bound(idf, engine.term_weights[term]);
        if (!bound) return std::nullopt;
        cursors.push_back({term, idf, *bound, PostingCursor(engine.postings, term), engine.postings.first_block(term),
                           engine.postings.first_block(term + 1)});
    }
    // Slots follow the order of ascending bounds (stable), so that the terms set aside as unable
    // to lift a document into the ranking on their own are always a prefix.
    std::vector<uint32_t> order(distinct.size());
    for (uint32_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return cursors[a].bound < cursors[b].bound; });
    std::vector<uint32_t> slot_of(distinct.size());
    for (uint32_t s = 0; s < order.size(); ++s) {
        slot_of[order[s]] = s;
        walk.cursors_.push_back(cursors[order[s]]);
    }
    for (size_t i = 0; i < query_terms.size(); ++i) {
        if (query_terms[i]) walk.token_slot_[i] = slot_of[walk.token_slot_[i]];
    }
    walk.value_.assign(distinct.size(), 0.0);
    walk.present_.assign(distinct.size(), 0);
    walk.bound_value_.assign(distinct.size(), 0.0);
    return walk;
}

template <class CanEnter, class Visit>
void Bm25Contenders::walk(std::span<const uint8_t> mask, CanEnter can_enter, Visit visit) {
    const size_t count = cursors_.size();
    // Terms [0, lagging) cannot bring a document into the ranking by themselves: a document is
    // only considered when it holds one of the others.
    size_t lagging = 0;
    const auto widen_lagging = [&] {
        while (lagging < count) {
            bound_value_[lagging] = cursors_[lagging].bound;
            if (can_enter(sum_in_query_order(bound_value_))) {
                bound_value_[lagging] = 0.0;
                break;
            }
            ++lagging;
        }
    };
    widen_lagging();
    while (lagging < count) {
        uint64_t doc = std::numeric_limits<uint64_t>::max();
        for (size_t s = lagging; s < count; ++s) {
            if (!cursors_[s].posting.at_end()) doc = std::min<uint64_t>(doc, cursors_[s].posting.doc());
        }
        if (doc == std::numeric_limits<uint64_t>::max()) return;
        const auto step_past = [&] {
            for (size_t s = lagging; s < count; ++s) {
                if (holds(cursors_[s], doc)) cursors_[s].posting.next();
            }
        };
        if (doc < mask.size() && !mask[doc]) {
            step_past();
            continue;
        }
        for (size_t s = lagging; s < count; ++s) {
            present_[s] = holds(cursors_[s], doc);
            value_[s] = present_[s] ? product_at(cursors_[s]) : 0.0;
        }
        for (size_t s = 0; s < lagging; ++s) value_[s] = block_bound_at(cursors_[s], doc);
        if (!can_enter(sum_in_query_order(value_))) {
            step_past();
            continue;
        }
        for (size_t s = 0; s < lagging; ++s) {
            cursors_[s].posting.seek(doc);
            present_[s] = holds(cursors_[s], doc);
            value_[s] = present_[s] ? product_at(cursors_[s]) : 0.0;
        }
        const double score = exact_score();
        step_past();
        visit(doc, score);
        widen_lagging();
    }
}

}  // namespace velkarin
