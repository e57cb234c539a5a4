// The documents of a BM25 query that can still enter a ranking, walked in document order over the
// postings of the query terms only, skipping by score bounds (MaxScore over distinct terms,
// refined by the weight range of each block of postings).
//
// Why a skip is safe: a score is the sum, in query order from +0.0, of idf x weight over the query
// tokens the document holds. Rounded addition and multiplication are monotone, so that sum with
// every product replaced by something at least as large, max(0.0, ...) for a term the document may
// lack, is at least the score. Bounds here are not summed in query order, which would cost the
// query's length for every document: they are summed per distinct term (a repeated term's bound
// times its count, rounded up), in any order, and widened by the most that rounding can move a sum
// of that many non-negative numbers, k additions at most, each off by a factor within [1 - u, 1 + u]
// (u = 2^-53), either way: the query-order sum of the bounds is at most (1 + u)^k / (1 - u)^k times
// the sum here, below 1 + 4ku for any query the walk accepts (the widening is a step above that). The score itself is
// always summed in query order. Only where no finite bound exists (a NaN idf, an infinite product, a
// -0.0 product whose sign the skipped sums would lose) does the walk refuse to start, and the
// caller scores every document.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "kernels/polled_runs.hpp"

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
    // Passes interruption points, as `prepare` does: either may throw parallel::Interrupted.
    template <class CanEnter, class Visit>
    void walk(std::span<const uint8_t> mask, CanEnter can_enter, Visit visit);

    // During a visit: calls f(term id) for each query term the visited document holds.
    template <class F>
    void for_each_held_term(F f) const {
        for (const Held& held : held_) f(terms_[held.slot].term);
    }

private:
    struct Term {
        uint32_t term;
        double idf;
        // At least max(0.0, largest product over all of the term's postings) x its count in the query.
        double counted_bound;
        uint32_t count;         // tokens of the query with this term
        uint32_t first_token;   // its tokens' positions: query_positions_[first_token, + count)
        PostingCursor posting;
        uint64_t block;  // for bounds: the first block that can hold the current document
        uint64_t block_end;
        uint64_t bounded_block = kNoBlock;  // the block whose counted bound is block_bound
        double block_bound = 0.0;
    };

    // A term the current document holds, with its product.
    struct Held {
        uint32_t slot;
        double product;
    };

    // Query tokens (of known terms) beyond this are scored in full: the widening stays far below 2.
    static constexpr uint64_t kMostBoundedTokens = uint64_t{1} << 30;
    static constexpr uint64_t kNoDocument = std::numeric_limits<uint64_t>::max();
    static constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();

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

    // The next double above x, for x of 0.0 or more; NaN and +inf stay as they are. Rounded to
    // nearest, a product is never more than half a step from its exact value: the step above it is
    // at least the exact value.
    static double next_up(double x) noexcept {
        if (!(x < std::numeric_limits<double>::infinity())) return x;
        // Adding +0.0 turns -0.0 into +0.0, whose next step up is the smallest subnormal.
        return std::bit_cast<double>(std::bit_cast<uint64_t>(x + 0.0) + 1);
    }

    // At least `count` x `bound` (a NaN bound stays NaN), for a bound of 0.0 or more.
    static double counted(double bound, uint32_t count) noexcept {
        if (count == 1) return bound;
        return next_up(bound * static_cast<double>(count));
    }

    // At least the query-order sum of the bounds that `sum` adds up in another order (see above).
    // The widening is one step of 4u larger than needed, which covers the rounding of a normal
    // product; the smallest subnormal added covers that of a subnormal one (and leaves a normal
    // one as it is or raises it).
    double widened(double sum) const noexcept {
        const double wide = sum * widening_ + std::numeric_limits<double>::denorm_min();
        // Near the largest double the relative argument no longer holds: no bound.
        return wide > std::numeric_limits<double>::max() / 4 ? std::numeric_limits<double>::infinity() : wide;
    }

    // idf x weight: the term's share of a document's score.
    double product_of(const Term& term, uint64_t doc, uint32_t tf) const noexcept {
        return term.idf * engine_.weight(term.term, doc, tf);
    }
    double product_at(const Term& term) const noexcept { return product_of(term, term.posting.doc(), term.posting.tf()); }

    uint64_t doc_of(uint32_t slot) const noexcept {
        const PostingCursor& posting = terms_[slot].posting;
        return posting.at_end() ? kNoDocument : posting.doc();
    }

    // Moves the block of `term` to the first whose last document is at least `doc`, and returns
    // the bound of the products in it (0.0 past the term's last posting) counted for the term's
    // tokens. A document after another in the same block finds it made already.
    double counted_block_bound_at(Term& term, uint64_t doc) const noexcept {
        while (term.block < term.block_end && engine_.postings.block_last_doc(term.block) < doc) ++term.block;
        if (term.block != term.bounded_block) {
            term.bounded_block = term.block;
            // Finite: the block's range lies within the term's, whose bound is finite.
            const double bound =
                term.block == term.block_end ? 0.0 : *product_bound(term.idf, engine_.block_weights[term.block]);
            term.block_bound = counted(bound, term.count);
        }
        return term.block_bound;
    }

    // Fills held_ with the query terms `doc` holds and their products, read from the document's
    // own tokens.
    void collect_held(uint64_t doc);
    // Adds to held_ the terms read through the window that `doc` holds, with their products, by
    // moving their cursors of the window on to `doc` (ascending within a window).
    void add_held_read_terms(uint64_t doc);

    // The exact score of a document that holds the terms of `held_` and no other query term: their
    // products over the query's tokens, in query order from +0.0.
    double exact_score();

    // A window's documents (documents [base, base + kWindow)) are bounded term by term from the
    // postings of the terms read there: per document the sum of their counted shares.
    static constexpr uint64_t kWindow = 4096;
    // A term is read through a window rather than looked up when it has at most this many
    // postings there per document to look it up for.
    static constexpr double kLookupCost = 1.0;
    // A seek of a read term's cursor to a document costs about as much as reading this many of the
    // document's tokens, while few documents of the window are visited; after this many visits
    // the cursors' moves are shared out among so many documents that they cost less.
    static constexpr uint64_t kSeekCost = 4;
    static constexpr uint64_t kVisitsSharingSeeks = 16;
    // Even then each read term's cursor is asked once per visit: a document shorter than the
    // read terms are many is read rather than them.
    static constexpr uint64_t kSharedSeekCost = 1;
    // Adds the counted shares of the term in `slot` over [base, base + kWindow) to window_sum_
    // and marks the documents met in touched_bits_; keeps a cursor at the window's start in
    // read_cursors_.
    void read_window(uint32_t slot, uint64_t base);
    // The same with the variant fixed at compile time and the formula's inputs in locals (fields
    // would be read again after every store, which may alias them).
    template <Bm25Variant kVariant, bool kCounted>
    void read_window_of(uint32_t slot, uint64_t base);
    // Lists in touched_ the documents met that pass `keep(offset)`, ascending, and clears the marks
    // (and the sums of the others).
    template <class Keep>
    void list_window(Keep keep);

    // The largest counted bound of `term`'s blocks that reach into [base, end), 0.0 for none.
    double window_bound(Term& term, uint64_t base, uint64_t end) const noexcept {
        while (term.block < term.block_end && engine_.postings.block_last_doc(term.block) < base) ++term.block;
        double most = 0.0;
        for (uint64_t block = term.block; block < term.block_end; ++block) {
            most = std::max(most, *product_bound(term.idf, engine_.block_weights[block]));
            if (engine_.postings.block_last_doc(block) >= end) break;
        }
        return counted(most, term.count);
    }

    // About how many postings `term` has in a window, were they spread evenly.
    double window_postings(const Term& term) const noexcept {
        return static_cast<double>(engine_.postings.document_frequency(term.term)) * static_cast<double>(kWindow) /
               static_cast<double>(engine_.num_docs());
    }

    // Query terms by term id, for reading a document's tokens: filter_ bits keyed by the id's low
    // bits turn most other terms away before the map is asked.
    static constexpr uint32_t kFilterBits = 4096;
    bool may_be_query_term(uint32_t term) const noexcept {
        const uint32_t bit = term % kFilterBits;
        return (filter_[bit / 64] >> (bit % 64)) & 1;
    }

    const Bm25Engine& engine_;
    std::span<const std::optional<uint32_t>> query_terms_;
    absl::flat_hash_map<uint32_t, uint32_t> slot_of_term_;
    std::array<uint64_t, kFilterBits / 64> filter_{};
    std::vector<uint32_t> tf_of_slot_;        // while a document's tokens are read, 0 elsewhere
    std::vector<Term> terms_;                 // per distinct term, ordered by ascending counted bound
    std::vector<double> lagging_sum_;         // [i]: the sum of the counted bounds of terms [0, i)
    std::vector<uint32_t> query_positions_;   // the query's token positions, grouped by slot
    std::vector<uint32_t> token_slot_;        // per query token of a known term: its slot
    double widening_ = 1.0;
    // The work of the query so far, from its first token on, in steps of about a posting read, a
    // query token met or a term planned: a long query answers a stop request in every phase, a
    // short one never reads the clock.
    PolledSteps steps_;
    std::array<uint64_t, kWindow / 64> touched_bits_{};  // the offsets met, during a window
    std::vector<uint32_t> touched_;           // the offsets kept, ascending, during a window
    std::vector<double> window_sum_;          // per offset: the sum of its read terms' counted shares, 0.0 outside a window
    std::vector<std::pair<double, uint32_t>> window_terms_;  // per window: (window bound, slot), ascending
    std::vector<std::pair<double, uint32_t>> looked_up_;     // per window: the terms not read, ascending
    std::vector<uint64_t> reached_;           // per window: lookups at each depth of looked_up_ (from the top)
    // Per depth of looked_up_: the lookups of the last window that looked a term up that deep.
    // A window that reads the terms instead measures nothing there, and forgetting would make the
    // next one look them all up again.
    std::vector<uint64_t> expected_lookups_;
    std::vector<double> looked_up_sum_;       // per window: [i] the sum of the first i bounds of looked_up_
    std::vector<std::pair<uint32_t, PostingCursor>> read_cursors_;  // per window: (slot, cursor) of each term read
    std::vector<Held> held_;                  // during a document
    std::vector<std::pair<uint32_t, double>> ordered_;  // during a score: (position, product)
    std::vector<double> value_of_slot_;       // during a score of many tokens, 0.0 elsewhere
    std::vector<uint8_t> held_slot_;          // during a score of many tokens, 0 elsewhere
};

inline std::optional<Bm25Contenders> Bm25Contenders::prepare(const Bm25Engine& engine,
                                                             std::span<const std::optional<uint32_t>> query_terms) {
    if (engine.has_negative_zero_product) return std::nullopt;
    Bm25Contenders walk(engine, query_terms);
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
    if (known_tokens > kMostBoundedTokens) return std::nullopt;
    std::vector<Term> terms;
    terms.reserve(distinct.size());
    for (size_t j = 0; j < distinct.size(); ++j) {
        walk.steps_.add(1);
        const uint32_t term = distinct[j];
        const double idf = engine.idf[term];
        const std::optional<double> bound = product_bound(idf, engine.term_weights[term]);
        if (!bound) return std::nullopt;
        const auto count = static_cast<uint32_t>(positions[j].size());
        terms.push_back({term, idf, counted(*bound, count), count, 0, PostingCursor(engine.postings, term),
                         engine.postings.first_block(term), engine.postings.first_block(term + 1)});
    }
    // Slots follow the order of ascending counted bounds (stable), so that the terms set aside as
    // unable to lift a document into the ranking on their own are always a prefix.
    std::vector<uint32_t> order(distinct.size());
    for (uint32_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return terms[a].counted_bound < terms[b].counted_bound; });
    walk.token_slot_.assign(query_terms.size(), 0);
    walk.lagging_sum_.push_back(0.0);
    for (uint32_t s = 0; s < order.size(); ++s) {
        walk.steps_.add(1 + positions[order[s]].size());
        Term& term = terms[order[s]];
        term.first_token = static_cast<uint32_t>(walk.query_positions_.size());
        for (const uint32_t position : positions[order[s]]) {
            walk.query_positions_.push_back(position);
            walk.token_slot_[position] = s;
        }
        walk.lagging_sum_.push_back(walk.lagging_sum_.back() + term.counted_bound);
        walk.slot_of_term_.emplace(term.term, s);
        const uint32_t bit = term.term % kFilterBits;
        walk.filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        walk.terms_.push_back(std::move(term));
    }
    walk.widening_ = 1.0 + static_cast<double>(known_tokens + 1) * 0x1p-51;
    walk.value_of_slot_.assign(distinct.size(), 0.0);
    walk.held_slot_.assign(distinct.size(), 0);
    walk.tf_of_slot_.assign(distinct.size(), 0);
    walk.window_sum_.assign(kWindow, 0.0);
    return walk;
}

inline void Bm25Contenders::collect_held(uint64_t doc) {
    steps_.add(engine_.doc_length(doc));
    held_.clear();
    for (Bm25Engine::TokenReader tokens = engine_.tokens_of(doc); !tokens.done();) {
        const uint32_t term = tokens.next();
        if (!may_be_query_term(term)) continue;
        const auto found = slot_of_term_.find(term);
        if (found == slot_of_term_.end()) continue;
        if (tf_of_slot_[found->second]++ == 0) held_.push_back({found->second, 0.0});
    }
    for (Held& held : held_) {
        held.product = product_of(terms_[held.slot], doc, std::exchange(tf_of_slot_[held.slot], 0));
    }
}

inline void Bm25Contenders::add_held_read_terms(uint64_t doc) {
    steps_.add(read_cursors_.size());
    for (auto& [slot, posting] : read_cursors_) {
        posting.seek(doc);
        if (posting.at_end() || posting.doc() != doc) continue;
        held_.push_back({slot, product_of(terms_[slot], doc, posting.tf())});
    }
}

inline double Bm25Contenders::exact_score() {
    uint64_t tokens = 0;
    for (const Held& held : held_) tokens += terms_[held.slot].count;
    double sum = 0.0;
    // Few tokens are put in order; many take one pass over the query.
    if (tokens * 16 < query_terms_.size()) {
        steps_.add(tokens);
        ordered_.clear();
        for (const Held& held : held_) {
            const Term& term = terms_[held.slot];
            for (uint32_t t = term.first_token; t < term.first_token + term.count; ++t) {
                ordered_.emplace_back(query_positions_[t], held.product);
            }
        }
        // Positions are distinct: ordering by them alone is a strict weak order.
        std::sort(ordered_.begin(), ordered_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, product] : ordered_) sum = sum + product;
        return sum;
    }
    steps_.add(query_terms_.size());
    for (const Held& held : held_) {
        held_slot_[held.slot] = 1;
        value_of_slot_[held.slot] = held.product;
    }
    for (size_t i = 0; i < query_terms_.size(); ++i) {
        if (query_terms_[i] && held_slot_[token_slot_[i]]) sum = sum + value_of_slot_[token_slot_[i]];
    }
    for (const Held& held : held_) held_slot_[held.slot] = 0;
    return sum;
}

inline void Bm25Contenders::read_window(uint32_t slot, uint64_t base) {
    const bool counted = terms_[slot].count != 1;
    with_bm25_variant(engine_.variant, [&](auto variant) {
        if (counted) {
            read_window_of<decltype(variant)::value, true>(slot, base);
        } else {
            read_window_of<decltype(variant)::value, false>(slot, base);
        }
    });
}

template <Bm25Variant kVariant, bool kCounted>
void Bm25Contenders::read_window_of(uint32_t slot, uint64_t base) {
    Term& term = terms_[slot];
    const double idf = term.idf;
    const uint32_t count = term.count;
    const double k1 = engine_.params.k1;
    const double delta = engine_.params.delta;
    const double term_k1 = engine_.term_k1.empty() ? 0.0 : engine_.term_k1[term.term];
    const double* length_factor = engine_.doc_length_factor.data();
    double* sums = window_sum_.data();
    uint64_t* touched = touched_bits_.data();
    PostingCursor posting = term.posting;
    posting.seek(base);
    read_cursors_.emplace_back(slot, posting);
    const uint64_t before = posting.remaining();
    posting.read_before(base + kWindow, [&](uint32_t doc, uint32_t tf) {
        const auto offset = static_cast<uint32_t>(doc - base);
        const double product =
            idf * bm25_tf_norm(kVariant, k1, delta, static_cast<double>(tf), length_factor[doc], term_k1);
        const double share = std::max(product, 0.0);
        touched[offset / 64] |= uint64_t{1} << (offset % 64);
        sums[offset] = sums[offset] + (kCounted ? counted(share, count) : share);
    });
    steps_.add(before - posting.remaining());
    term.posting = posting;
}

template <class Keep>
void Bm25Contenders::list_window(Keep keep) {
    touched_.clear();
    for (uint32_t word = 0; word < touched_bits_.size(); ++word) {
        for (uint64_t bits = std::exchange(touched_bits_[word], 0); bits != 0; bits &= bits - 1) {
            const auto offset = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
            if (keep(offset)) {
                touched_.push_back(offset);
            } else {
                window_sum_[offset] = 0.0;
            }
        }
    }
}

template <class CanEnter, class Visit>
void Bm25Contenders::walk(std::span<const uint8_t> mask, CanEnter can_enter, Visit visit) {
    const auto count = static_cast<uint32_t>(terms_.size());
    // Terms [0, lagging) cannot bring a document into the ranking by themselves: only the
    // documents of the others open a window.
    uint32_t lagging = 0;
    const auto widen_lagging = [&] {
        while (lagging < count && !can_enter(widened(lagging_sum_[lagging + 1]))) ++lagging;
    };
    widen_lagging();
    while (lagging < count) {
        uint64_t base = kNoDocument;
        for (uint32_t s = lagging; s < count; ++s) base = std::min(base, doc_of(s));
        if (base == kNoDocument) return;
        steps_.add(count);  // the window is planned over every term
        const uint64_t end = base + kWindow;
        // MaxScore again within the window, over every term, by the bounds of its blocks that
        // reach into the window: the terms that cannot lift a document here on their own are read
        // only where that is cheaper than looking them up for each document the others hold.
        window_terms_.clear();
        for (uint32_t s = 0; s < count; ++s) window_terms_.emplace_back(window_bound(terms_[s], base, end), s);
        std::sort(window_terms_.begin(), window_terms_.end());
        double lifting_from = 0.0;
        size_t split = 0;
        while (split < count && !can_enter(widened(lifting_from + window_terms_[split].first))) {
            lifting_from = lifting_from + window_terms_[split].first;
            ++split;
        }
        read_cursors_.clear();
        uint64_t visits_here = 0;
        // Each term's postings here start a stream of their own that the processor cannot foresee.
        for (size_t i = split; i < count; ++i) terms_[window_terms_[i].second].posting.prefetch();
        for (size_t i = split; i < count; ++i) read_window(window_terms_[i].second, base);
        // How many documents of the last window that looked terms up so deep were looked up in
        // the term at each depth (the highest bound first) tells how many lookups a term at that
        // depth will cost here.
        reached_.assign(split, 0);
        looked_up_.clear();
        for (size_t i = split; i-- > 0;) {
            const size_t depth = looked_up_.size();
            const double lookups =
                depth < expected_lookups_.size() ? static_cast<double>(expected_lookups_[depth]) : 0.0;
            if (window_postings(terms_[window_terms_[i].second]) <= lookups * kLookupCost) {
                read_window(window_terms_[i].second, base);
            } else {
                looked_up_.push_back(window_terms_[i]);
            }
        }
        std::reverse(looked_up_.begin(), looked_up_.end());
        looked_up_sum_.assign(1, 0.0);
        for (const auto& entry : looked_up_) looked_up_sum_.push_back(looked_up_sum_.back() + entry.first);
        // Most documents fail their first bound; the ranking only grows stricter meanwhile.
        list_window([&](uint32_t offset) {
            const uint64_t doc = base + offset;
            return !(doc < mask.size() && !mask[doc]) && can_enter(widened(window_sum_[offset] + looked_up_sum_.back()));
        });
        steps_.add(touched_.size());
        for (const uint32_t offset : touched_) {
            const uint64_t doc = base + offset;
            double sum = std::exchange(window_sum_[offset], 0.0);
            // The terms read exactly, the others by their bounds, looked up from the highest down
            // while the document can still enter.
            held_.clear();
            bool enters = can_enter(widened(sum + looked_up_sum_.back()));
            for (size_t i = looked_up_.size(); enters && i-- > 0;) {
                Term& term = terms_[looked_up_[i].second];
                const double block = counted_block_bound_at(term, doc);
                if (!can_enter(widened((sum + block) + looked_up_sum_[i]))) {
                    enters = false;
                    break;
                }
                ++reached_[looked_up_.size() - 1 - i];
                steps_.add(1);
                term.posting.seek(doc);
                if (term.posting.at_end() || term.posting.doc() != doc) continue;
                const double product = product_at(term);
                held_.push_back({looked_up_[i].second, product});
                sum = sum + counted(std::max(product, 0.0), term.count);
            }
            if (!enters) continue;
            // The held terms from the document's tokens or from the read terms' postings, whichever
            // is shorter to go through.
            const uint64_t seek_cost = visits_here++ < kVisitsSharingSeeks ? kSeekCost : kSharedSeekCost;
            if (read_cursors_.size() * seek_cost > engine_.doc_length(doc)) {
                collect_held(doc);
            } else {
                add_held_read_terms(doc);
            }
            visit(doc, exact_score());
            widen_lagging();
        }
        if (expected_lookups_.size() < looked_up_.size()) expected_lookups_.resize(looked_up_.size());
        std::copy_n(reached_.begin(), looked_up_.size(), expected_lookups_.begin());
        for (const auto& entry : looked_up_) terms_[entry.second].posting.seek(end);
    }
}

}  // namespace velkarin
