// The documents of a BM25 query that can still enter a ranking, walked in document order over the
// postings of the query terms only, skipping by score bounds (MaxScore over distinct terms,
// refined by the weight range of each block of postings). Why a skip is safe: `bm25_score_bounds.hpp`.
//
// The walk's terms: the lifting terms are MaxScore's essential ones (their postings bring the
// documents in), the lagging terms its non-essential ones (the highest bounds of the lagging terms
// together cannot lift a document into the ranking, so they are only looked up for the documents
// the lifting terms bring).
//
// Steps: `prepare` (per query), then `walk` over windows of kWindow documents: each window is
// planned (`plan_window`: MaxScore again by the bounds of the blocks that reach into it, and which
// of the terms that cannot lift here are read rather than looked up), read (`read_planned_terms`
// into per-document bound sums), listed and its documents looked up (`look_up`) and visited
// (`visit_listed`). A query whose terms hold only a few postings a window is walked one document
// at a time instead (`walk_one_by_one`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "bm25/bm25_exact_score.hpp"
#include "bm25/bm25_score_bounds.hpp"
#include "bm25/bm25_term_slots.hpp"
#include "bm25/bm25_walk_terms.hpp"
#include "bm25/bm25_window_plan.hpp"
#include "bm25/bm25_window_sums.hpp"
#include "parallel/polled_runs.hpp"

namespace velkarin {

class Bm25Contenders {
public:
    // Nothing when a bound cannot be proved for some query term (see `bm25_score_bounds.hpp`).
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
        for (const bm25_walk::HeldTerm& held : held_) f(terms_[held.slot].term);
    }

private:
    using QueryTerm = bm25_walk::QueryTerm;
    using TermCursor = bm25_walk::TermCursor;
    using HeldTerm = bm25_walk::HeldTerm;
    static constexpr uint64_t kNoDocument = bm25_walk::kNoDocument;
    static constexpr uint64_t kWindow = bm25_walk::WindowSums::kDocuments;

    explicit Bm25Contenders(const Bm25Engine& engine) : engine_(engine) {}

    // --- The walk's steps ---------------------------------------------------------------------

    // MaxScore's split: moves lagging_ up over the terms whose bounds together, with those of the
    // terms below them, can no longer lift a document into the ranking.
    template <class CanEnter>
    void widen_lagging(CanEnter& can_enter) {
        while (lagging_ < terms_.size() && !can_enter(widening_.widened(lagging_sum_[lagging_ + 1]))) ++lagging_;
    }

    // The first document that a lifting term holds from the cursors on, or kNoDocument.
    uint64_t next_lifting_document() const noexcept {
        uint64_t doc = kNoDocument;
        for (size_t s = lagging_; s < cursors_.size(); ++s) doc = std::min(doc, cursors_[s].doc());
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

    // Fills plan_ for the window [base, end) (`WindowPlan::choose_terms`).
    template <class CanEnter>
    void plan_window(uint64_t base, uint64_t end, CanEnter& can_enter) {
        plan_.clear();
        for (uint32_t s = 0; s < terms_.size(); ++s) {
            plan_.add_term(cursors_[s].window_bound(engine_, terms_[s], base, end), s);
        }
        plan_.choose_terms(can_enter, widening_, [&](uint32_t slot) { return window_postings(terms_[slot]); });
    }

    // Reads the postings of the terms plan_ reads into the window's sums.
    void read_planned_terms(uint64_t base) {
        plan_.read_cursors.clear();
        // Each term's postings here start a stream of their own that the processor cannot foresee.
        for (const uint32_t slot : plan_.read) cursors_[slot].posting.prefetch();
        for (const uint32_t slot : plan_.read) read_window(slot, base);
    }

    // Adds the counted shares of the term in `slot` over [base, base + kWindow) to sums_ and marks
    // the documents met; keeps a cursor at the window's start in plan_.read_cursors.
    void read_window(uint32_t slot, uint64_t base) {
        PostingCursor& posting = cursors_[slot].posting;
        posting.seek(base);
        plan_.read_cursors.emplace_back(slot, posting);
        const uint64_t before = posting.remaining();
        sums_.add_shares(engine_, terms_[slot], posting, base);
        steps_.add(before - posting.remaining());
    }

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
            // Every query term the document holds, the looked-up ones again among them.
            steps_.add(engine_.doc_length(doc));
            term_slots_.collect_held(engine_, doc, terms_, held_);
        } else {
            add_held_read_terms(doc);
        }
    }

    // Adds to held_ the terms read through the window that `doc` holds, with their products, by
    // moving their cursors of the window on to `doc` (ascending within a window).
    void add_held_read_terms(uint64_t doc) {
        steps_.add(plan_.read_cursors.size());
        for (auto& [slot, posting] : plan_.read_cursors) {
            posting.seek(doc);
            if (posting.at_end() || posting.doc() != doc) continue;
            held_.push_back({slot, terms_[slot].product(engine_, doc, posting.tf())});
        }
    }

    // The lookups this window made become the expectation of the next; the terms looked up move
    // on to `end`.
    void finish_window(uint64_t end) {
        plan_.expect_this_windows_lookups();
        for (const auto& entry : plan_.looked_up) cursors_[entry.second].posting.seek(end);
    }

    // About how many postings `term` has in a window, were they spread evenly.
    double window_postings(const QueryTerm& term) const noexcept {
        return static_cast<double>(engine_.postings.document_frequency(term.term)) * static_cast<double>(kWindow) /
               static_cast<double>(engine_.num_docs());
    }

    // --- Data, by lifetime --------------------------------------------------------------------

    // Per query, fixed by prepare.
    const Bm25Engine& engine_;
    std::vector<QueryTerm> terms_;      // per distinct term (slot), ordered by ascending counted bound
    std::vector<double> lagging_sum_;   // [i]: the sum of the counted bounds of slots [0, i)
    double postings_per_window_ = 0.0;  // about how many postings the query's terms hold in a window
    bm25_bounds::SumWidening widening_;
    bm25_walk::TermSlots term_slots_;
    bm25_walk::ExactScorer exact_score_;

    // The work of the query so far, from its first token on, in steps of about a posting read, a
    // query token met or a term planned: a long query answers a stop request in every phase, a
    // short one never reads the clock.
    parallel::PolledSteps steps_;

    // Per walk: per slot, where the walk stands in the term's postings and blocks.
    std::vector<TermCursor> cursors_;
    // Slots [0, lagging_) are the lagging terms; it only grows.
    size_t lagging_ = 0;

    // Per window: the plan, and the bound sums of its documents from the terms read.
    bm25_walk::WindowPlan plan_;
    bm25_walk::WindowSums sums_;

    // Per document: the terms it holds.
    std::vector<HeldTerm> held_;
};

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
        sums_.list([&](uint32_t offset) {
            const uint64_t doc = base + offset;
            return !(doc < mask.size() && !mask[doc]) &&
                   can_enter(widening_.widened(sums_.sum(offset) + looked_up_bound));
        });
        visit_listed(base, can_enter, visit);
        finish_window(end);
    }
}

template <class CanEnter, class Visit>
void Bm25Contenders::visit_listed(uint64_t base, CanEnter& can_enter, Visit& visit) {
    uint64_t visits = 0;
    steps_.add(sums_.listed().size());
    for (const uint32_t offset : sums_.listed()) {
        const uint64_t doc = base + offset;
        double sum = sums_.take_sum(offset);
        held_.clear();
        const bool enters = look_up(
            doc, sum, plan_.looked_up.size(), [&](size_t i) { return plan_.looked_up[i].second; },
            plan_.looked_up_below.data(), can_enter, [&](size_t i) { ++plan_.lookups[plan_.looked_up.size() - 1 - i]; });
        if (!enters) continue;
        take_read_terms(doc, visits++);
        visit(doc, exact_score_.score(held_, terms_, steps_));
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
            PostingCursor& posting = cursors_[s].posting;
            if (cursors_[s].doc() != doc) continue;
            if (allowed) {
                const QueryTerm& term = terms_[s];
                const double product = term.product(engine_, doc, posting.tf());
                held_.push_back({s, product});
                sum = sum + bm25_bounds::counted_share(product, term.count);
            }
            posting.next();
        }
        if (!allowed) continue;
        const bool enters = look_up(
            doc, sum, lagging_, [](size_t i) { return static_cast<uint32_t>(i); }, lagging_sum_.data(), can_enter,
            [](size_t) {});
        if (!enters) continue;
        visit(doc, exact_score_.score(held_, terms_, steps_));
        widen_lagging(can_enter);
    }
}

template <class SlotAt, class CanEnter, class Asked>
bool Bm25Contenders::look_up(uint64_t doc, double& sum, size_t depth, SlotAt slot_at, const double* below,
                             CanEnter& can_enter, Asked asked) {
    if (!can_enter(widening_.widened(sum + below[depth]))) return false;
    // Counted once a document, after the loop, rather than at every lookup.
    size_t lookups = 0;
    bool enters = true;
    for (size_t i = depth; i-- > 0;) {
        const uint32_t slot = slot_at(i);
        const QueryTerm& term = terms_[slot];
        TermCursor& cursor = cursors_[slot];
        const double block = cursor.counted_block_bound_at(engine_, term, doc);
        if (!can_enter(widening_.widened((sum + block) + below[i]))) {
            enters = false;
            break;
        }
        asked(i);
        ++lookups;
        cursor.posting.seek(doc);
        if (cursor.posting.at_end() || cursor.posting.doc() != doc) continue;
        const double product = term.product(engine_, doc, cursor.posting.tf());
        held_.push_back({slot, product});
        sum = sum + bm25_bounds::counted_share(product, term.count);
    }
    steps_.add(lookups);
    return enters;
}

}  // namespace velkarin
