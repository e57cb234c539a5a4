// The documents of a BM25 query that can still enter a ranking, walked in document order over the
// postings of the query terms only, skipping by score bounds (MaxScore over distinct terms,
// refined by the weight range of each block of postings).
//
// Why a skip is safe: a score is the sum, in query order from +0.0, of idf x weight over the query
// tokens the document holds. Rounded addition and multiplication are monotone, so that sum with
// every product replaced by something at least as large, max(0.0, ...) for a term the document may
// lack, is at least the score. Bounds here are not summed in query order, which would cost the
// query's length for every document: they are summed per distinct term (a repeated term's bound
// times its count, rounded up), in any order, and widened by the most that rounding can move such a
// sum (`widening_for`). The score itself is always summed in query order. Only where no finite
// bound exists (a NaN idf, an infinite product, a -0.0 product whose sign the skipped sums would
// lose) does the walk refuse to start, and the caller scores every document.
//
// The walk's terms: the lifting terms are MaxScore's essential ones (their postings bring the
// documents in), the lagging terms its non-essential ones (the highest bounds of the lagging terms
// together cannot lift a document into the ranking, so they are only looked up for the documents
// the lifting terms bring).
//
// Steps: `prepare` (per query), then `walk` over windows of kWindow documents: each window is
// planned (`plan_window`: MaxScore again by the bounds of the blocks that reach into it, and which
// of the terms that cannot lift here are read rather than looked up), read (`read_planned_terms`
// into per-document bound sums), listed (`list_window`) and its documents looked up
// (`look_up`) and visited. A query whose terms hold only a few postings a window is walked one
// document at a time instead (`walk_one_by_one`).
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "parallel/polled_runs.hpp"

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

    // --- Bounds -------------------------------------------------------------------------------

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

    // The factor that widens a sum of the bounds of a query of `tokens` tokens, added in any order,
    // to at least their sum in query order. Each of the k <= tokens additions of either sum is off
    // by a factor within [1 - u, 1 + u] (u = 2^-53), so the query-order sum is at most
    // (1 + u)^k / (1 - u)^k times the other, which is below 1 + 4ku for k up to
    // kMostBoundedTokens. One step of 4u more covers the rounding of `sum * widening_` in
    // `widened` (the smallest subnormal that `widened` adds covers it where that product is
    // subnormal).
    static double widening_for(uint64_t tokens) noexcept {
        constexpr double kFourUnitRoundoffs = 0x1p-51;  // 4u
        return 1.0 + static_cast<double>(tokens + 1) * kFourUnitRoundoffs;
    }

    // At least the query-order sum of the bounds that `sum` adds up in another order.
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
    // What a held term adds to a document's bound.
    static double counted_share(const Term& term, double product) noexcept {
        return counted(std::max(product, 0.0), term.count);
    }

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

    // --- The walk's steps ---------------------------------------------------------------------

    // MaxScore's split: moves lagging_ up over the terms whose bounds together, with those of the
    // terms below them, can no longer lift a document into the ranking.
    template <class CanEnter>
    void widen_lagging(CanEnter& can_enter) {
        while (lagging_ < terms_.size() && !can_enter(widened(lagging_sum_[lagging_ + 1]))) ++lagging_;
    }

    // The first document that a lifting term holds from the cursors on, or kNoDocument.
    uint64_t next_lifting_document() const noexcept {
        uint64_t doc = kNoDocument;
        for (auto s = static_cast<uint32_t>(lagging_); s < terms_.size(); ++s) doc = std::min(doc, doc_of(s));
        return doc;
    }

    // A window is planned, read and listed at a cost of about this many documents' lookups: a query
    // whose terms together are expected to hold fewer postings a window is walked one document at
    // a time. (That walk looks the lagging terms up by their bounds over all of their postings,
    // looser than a window's, which only few postings keep cheap.)
    static constexpr double kPostingsPerWindowPlan = 4.0;
    bool is_sparse_query() const noexcept { return postings_per_window_ < kPostingsPerWindowPlan; }

    // The documents that a lifting term holds, one at a time: each brings the products of the
    // lifting terms it holds, the lagging terms are looked up.
    template <class CanEnter, class Visit>
    void walk_one_by_one(std::span<const uint8_t> mask, CanEnter& can_enter, Visit& visit);

    // A window's documents (documents [base, base + kWindow)) are bounded term by term from the
    // postings of the terms read there: per document the sum of their counted shares.
    static constexpr uint64_t kWindow = 4096;
    // A term is read through a window rather than looked up when it has at most this many
    // postings there per document to look it up for.
    static constexpr double kLookupCost = 1.0;

    // MaxScore again within [base, end), over every term, by the bounds of its blocks that reach
    // into the window: the terms that cannot lift a document here on their own are read only where
    // that is cheaper than looking them up for each document the others hold. Fills plan_.
    template <class CanEnter>
    void plan_window(uint64_t base, uint64_t end, CanEnter& can_enter);

    // Reads the postings of the terms plan_ reads into window sums.
    void read_planned_terms(uint64_t base) {
        // Made at the first window read, not before: a query walked one document at a time never
        // pays for it (nor for the pages it would take from the system).
        if (!sums_.sum) sums_.sum = std::make_unique<double[]>(kWindow);
        plan_.read_cursors.clear();
        // Each term's postings here start a stream of their own that the processor cannot foresee.
        for (const uint32_t slot : plan_.read) terms_[slot].posting.prefetch();
        for (const uint32_t slot : plan_.read) read_window(slot, base);
    }

    // Adds the counted shares of the term in `slot` over [base, base + kWindow) to sums_ and marks
    // the documents met; keeps a cursor at the window's start in plan_.read_cursors.
    void read_window(uint32_t slot, uint64_t base);
    // The same with the variant fixed at compile time and the formula's inputs in locals (fields
    // would be read again after every store, which may alias them).
    template <Bm25Variant kVariant, bool kCounted>
    void read_window_of(uint32_t slot, uint64_t base);

    // Lists in sums_.listed the documents met that pass `keep(offset)`, ascending, and clears the
    // marks (and the sums of the others).
    template <class Keep>
    void list_window(Keep keep);

    // Whether `doc`, whose known shares add up to `sum`, can still enter once its other terms are
    // looked up: the terms at positions [0, depth) of an order by ascending bound (slot_at(i) the
    // slot at position i, below[i] the sum of the bounds of the positions before i), from the
    // highest down while the document can still enter. Adds the held terms to held_ and their
    // counted shares to `sum`, and calls asked(i) before each lookup.
    template <class SlotAt, class CanEnter, class Asked>
    bool look_up(uint64_t doc, double& sum, size_t depth, SlotAt slot_at, const double* below, CanEnter& can_enter,
                 Asked asked);

    // Visits the listed documents of the window at `base` that can still enter once the terms
    // plan_ looks up are looked up.
    template <class CanEnter, class Visit>
    void visit_listed(uint64_t base, CanEnter& can_enter, Visit& visit);

    // A seek of a read term's cursor to a document costs about as much as reading this many of the
    // document's tokens, while few documents of the window are visited; after this many visits
    // the cursors' moves are shared out among so many documents that they cost less.
    static constexpr uint64_t kSeekCost = 4;
    static constexpr uint64_t kVisitsSharingSeeks = 16;
    // Even then each read term's cursor is asked once per visit: a document shorter than the
    // read terms are many is read rather than them.
    static constexpr uint64_t kSharedSeekCost = 1;
    // Completes held_ with the read terms `doc` holds, the `visits`-th visit of its window: from the
    // document's tokens or from the read terms' cursors, whichever is shorter to go through.
    void take_read_terms(uint64_t doc, uint64_t visits) {
        const uint64_t seek_cost = visits < kVisitsSharingSeeks ? kSeekCost : kSharedSeekCost;
        const size_t read = plan_.read_cursors.size();
        // One read term is taken from its cursor without asking the length (a cache miss of its
        // own): only a document shorter than a seek costs could be read faster.
        if (read > 1 && read * seek_cost > engine_.doc_length(doc)) {
            collect_held(doc);
        } else {
            add_held_read_terms(doc);
        }
    }
    // Fills held_ with the query terms `doc` holds and their products, read from the document's
    // own tokens.
    void collect_held(uint64_t doc);
    // Adds to held_ the terms read through the window that `doc` holds, with their products, by
    // moving their cursors of the window on to `doc` (ascending within a window).
    void add_held_read_terms(uint64_t doc);

    // The lookups this window made become the expectation of the next; the terms looked up move
    // on to `end`.
    void finish_window(uint64_t end);

    // The exact score of a document that holds the terms of `held_` and no other query term: their
    // products over the query's tokens, in query order from +0.0.
    double exact_score();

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

    // --- Data, by lifetime --------------------------------------------------------------------

    // Per query, fixed by prepare.
    const Bm25Engine& engine_;
    std::span<const std::optional<uint32_t>> query_terms_;
    std::vector<Term> terms_;                 // per distinct term (slot), ordered by ascending counted bound
    std::vector<double> lagging_sum_;         // [i]: the sum of the counted bounds of slots [0, i)
    double postings_per_window_ = 0.0;        // about how many postings the query's terms hold in a window
    std::vector<uint32_t> query_positions_;   // the query's token positions, grouped by slot
    std::vector<uint32_t> token_slot_;        // per query token of a known term: its slot
    absl::flat_hash_map<uint32_t, uint32_t> slot_of_term_;
    std::array<uint64_t, kFilterBits / 64> filter_{};
    double widening_ = 1.0;

    // The work of the query so far, from its first token on, in steps of about a posting read, a
    // query token met or a term planned: a long query answers a stop request in every phase, a
    // short one never reads the clock.
    parallel::PolledSteps steps_;

    // Per walk: slots [0, lagging_) are the lagging terms; it only grows.
    size_t lagging_ = 0;

    // Across windows: per depth of plan_.looked_up, the lookups of the last window that looked a
    // term up that deep. A window that reads the terms instead measures nothing there, and
    // forgetting would make the next one look them all up again.
    std::vector<uint64_t> expected_lookups_;

    // Per window: the plan.
    struct WindowPlan {
        std::vector<std::pair<double, uint32_t>> by_bound;  // (window bound, slot), ascending
        std::vector<uint32_t> read;                         // the slots read through the window
        std::vector<std::pair<double, uint32_t>> looked_up;  // (window bound, slot) of the others, ascending
        std::vector<double> looked_up_below;  // [i]: the sum of the bounds of looked_up[0, i)
        std::vector<uint64_t> lookups;        // the lookups made at each depth of looked_up (from the top)
        std::vector<std::pair<uint32_t, PostingCursor>> read_cursors;  // (slot, cursor) of each term read
    };
    WindowPlan plan_;

    // Per window: the bound sums of its documents from the terms read.
    struct WindowSums {
        std::array<uint64_t, kWindow / 64> touched_bits{};  // the offsets met
        // Bit w: touched_bits[w] holds an offset met. A sparse window lists its few documents
        // without going through every word.
        uint64_t touched_words = 0;
        // Per offset: the sum of its read terms' counted shares, 0.0 outside a window. (Storing a
        // document's first share instead would spare the clearing, but costs a branch per posting
        // that a dense window mispredicts.)
        std::unique_ptr<double[]> sum;
        std::vector<uint32_t> listed;  // the offsets kept, ascending
    };
    static_assert(kWindow / 64 <= 64);
    WindowSums sums_;

    // Per document: the terms it holds, and scratch of the reads and the score.
    std::vector<Held> held_;
    std::vector<uint32_t> tf_of_slot_;        // while a document's tokens are read, 0 elsewhere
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
    // Each distinct term's bound over all of its postings.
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
    // Slots follow the order of ascending counted bounds (stable), so that the lagging terms are
    // always a prefix.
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
    for (const Term& term : walk.terms_) walk.postings_per_window_ += walk.window_postings(term);
    walk.widening_ = widening_for(known_tokens);
    walk.value_of_slot_.assign(distinct.size(), 0.0);
    walk.held_slot_.assign(distinct.size(), 0);
    walk.tf_of_slot_.assign(distinct.size(), 0);
    return walk;
}

template <class CanEnter, class Visit>
void Bm25Contenders::walk(std::span<const uint8_t> mask, CanEnter can_enter, Visit visit) {
    widen_lagging(can_enter);
    if (is_sparse_query()) {
        walk_one_by_one(mask, can_enter, visit);
        return;
    }
    while (lagging_ < terms_.size()) {
        const uint64_t base = next_lifting_document();
        if (base == kNoDocument) return;
        steps_.add(terms_.size());  // the window is planned over every term
        const uint64_t end = base + kWindow;
        plan_window(base, end, can_enter);
        read_planned_terms(base);
        const double looked_up_bound = plan_.looked_up_below.back();
        // Most documents fail their first bound; the ranking only grows stricter meanwhile.
        list_window([&](uint32_t offset) {
            const uint64_t doc = base + offset;
            return !(doc < mask.size() && !mask[doc]) && can_enter(widened(sums_.sum[offset] + looked_up_bound));
        });
        visit_listed(base, can_enter, visit);
        finish_window(end);
    }
}

template <class CanEnter, class Visit>
void Bm25Contenders::visit_listed(uint64_t base, CanEnter& can_enter, Visit& visit) {
    uint64_t visits = 0;
    steps_.add(sums_.listed.size());
    for (const uint32_t offset : sums_.listed) {
        const uint64_t doc = base + offset;
        double sum = std::exchange(sums_.sum[offset], 0.0);
        held_.clear();
        const bool enters = look_up(
            doc, sum, plan_.looked_up.size(), [&](size_t i) { return plan_.looked_up[i].second; },
            plan_.looked_up_below.data(), can_enter, [&](size_t i) { ++plan_.lookups[plan_.looked_up.size() - 1 - i]; });
        if (!enters) continue;
        take_read_terms(doc, visits++);
        visit(doc, exact_score());
        widen_lagging(can_enter);
    }
}

template <class CanEnter, class Visit>
void Bm25Contenders::walk_one_by_one(std::span<const uint8_t> mask, CanEnter& can_enter, Visit& visit) {
    // A lifting cursor moves on with next() past each document it holds: lagging_ only grows, so a
    // term once lagging is only ever sought forward, and a cursor past `doc` does not hold it.
    while (lagging_ < terms_.size()) {
        const uint64_t doc = next_lifting_document();
        if (doc == kNoDocument) return;
        steps_.add(terms_.size() - lagging_);  // the lifting terms are asked about the document
        const bool allowed = !(doc < mask.size() && !mask[doc]);
        held_.clear();
        double sum = 0.0;
        for (auto s = static_cast<uint32_t>(lagging_); s < terms_.size(); ++s) {
            Term& term = terms_[s];
            if (doc_of(s) != doc) continue;
            if (allowed) {
                const double product = product_at(term);
                held_.push_back({s, product});
                sum = sum + counted_share(term, product);
            }
            term.posting.next();
        }
        if (!allowed) continue;
        const bool enters = look_up(
            doc, sum, lagging_, [](size_t i) { return static_cast<uint32_t>(i); }, lagging_sum_.data(), can_enter,
            [](size_t) {});
        if (!enters) continue;
        visit(doc, exact_score());
        widen_lagging(can_enter);
    }
}

template <class CanEnter>
void Bm25Contenders::plan_window(uint64_t base, uint64_t end, CanEnter& can_enter) {
    const auto count = static_cast<uint32_t>(terms_.size());
    plan_.by_bound.clear();
    for (uint32_t s = 0; s < count; ++s) plan_.by_bound.emplace_back(window_bound(terms_[s], base, end), s);
    std::sort(plan_.by_bound.begin(), plan_.by_bound.end());
    // The window's lifting terms are [split, count) of by_bound.
    double lifting_from = 0.0;
    size_t split = 0;
    while (split < count && !can_enter(widened(lifting_from + plan_.by_bound[split].first))) {
        lifting_from = lifting_from + plan_.by_bound[split].first;
        ++split;
    }
    plan_.read.clear();
    for (size_t i = split; i < count; ++i) plan_.read.push_back(plan_.by_bound[i].second);
    // How many documents of the last window that looked terms up so deep were looked up in the term
    // at each depth (the highest bound first) tells how many lookups a term at that depth will
    // cost here.
    plan_.lookups.assign(split, 0);
    plan_.looked_up.clear();
    for (size_t i = split; i-- > 0;) {
        const size_t depth = plan_.looked_up.size();
        const double lookups = depth < expected_lookups_.size() ? static_cast<double>(expected_lookups_[depth]) : 0.0;
        if (window_postings(terms_[plan_.by_bound[i].second]) <= lookups * kLookupCost) {
            plan_.read.push_back(plan_.by_bound[i].second);
        } else {
            plan_.looked_up.push_back(plan_.by_bound[i]);
        }
    }
    std::reverse(plan_.looked_up.begin(), plan_.looked_up.end());
    plan_.looked_up_below.assign(1, 0.0);
    for (const auto& entry : plan_.looked_up) plan_.looked_up_below.push_back(plan_.looked_up_below.back() + entry.first);
}

template <class SlotAt, class CanEnter, class Asked>
bool Bm25Contenders::look_up(uint64_t doc, double& sum, size_t depth, SlotAt slot_at, const double* below,
                             CanEnter& can_enter, Asked asked) {
    if (!can_enter(widened(sum + below[depth]))) return false;
    // Counted once a document, after the loop, rather than at every lookup.
    size_t lookups = 0;
    bool enters = true;
    for (size_t i = depth; i-- > 0;) {
        const uint32_t slot = slot_at(i);
        Term& term = terms_[slot];
        const double block = counted_block_bound_at(term, doc);
        if (!can_enter(widened((sum + block) + below[i]))) {
            enters = false;
            break;
        }
        asked(i);
        ++lookups;
        term.posting.seek(doc);
        if (term.posting.at_end() || term.posting.doc() != doc) continue;
        const double product = product_at(term);
        held_.push_back({slot, product});
        sum = sum + counted_share(term, product);
    }
    steps_.add(lookups);
    return enters;
}

inline void Bm25Contenders::finish_window(uint64_t end) {
    const size_t depth = plan_.looked_up.size();
    if (expected_lookups_.size() < depth) expected_lookups_.resize(depth);
    std::copy_n(plan_.lookups.begin(), depth, expected_lookups_.begin());
    for (const auto& entry : plan_.looked_up) terms_[entry.second].posting.seek(end);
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
    steps_.add(plan_.read_cursors.size());
    for (auto& [slot, posting] : plan_.read_cursors) {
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
    double* sums = sums_.sum.get();
    uint64_t* touched = sums_.touched_bits.data();
    uint64_t words = 0;
    PostingCursor posting = term.posting;
    posting.seek(base);
    plan_.read_cursors.emplace_back(slot, posting);
    const uint64_t before = posting.remaining();
    posting.read_before(base + kWindow, [&](uint32_t doc, uint32_t tf) {
        const auto offset = static_cast<uint32_t>(doc - base);
        const double product =
            idf * bm25_tf_norm(kVariant, k1, delta, static_cast<double>(tf), length_factor[doc], term_k1);
        const double share = kCounted ? counted(std::max(product, 0.0), count) : std::max(product, 0.0);
        touched[offset / 64] |= uint64_t{1} << (offset % 64);
        sums[offset] = sums[offset] + share;
        words |= uint64_t{1} << (offset / 64);
    });
    sums_.touched_words |= words;
    steps_.add(before - posting.remaining());
    term.posting = posting;
}

template <class Keep>
void Bm25Contenders::list_window(Keep keep) {
    sums_.listed.clear();
    for (uint64_t words = std::exchange(sums_.touched_words, 0); words != 0; words &= words - 1) {
        const auto word = static_cast<uint32_t>(std::countr_zero(words));
        for (uint64_t bits = std::exchange(sums_.touched_bits[word], 0); bits != 0; bits &= bits - 1) {
            const auto offset = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
            if (keep(offset)) {
                sums_.listed.push_back(offset);
            } else {
                sums_.sum[offset] = 0.0;
            }
        }
    }
}

}  // namespace velkarin
