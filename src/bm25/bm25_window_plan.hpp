// The plan of a window of the top-n walk: which terms are read through the window and which are
// looked up for each document the others bring, by their bounds there and the lookups of the last
// window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bm25/bm25_score_bounds.hpp"
#include "bm25/compact_postings.hpp"

namespace velkarin::bm25_walk {

struct WindowPlan {
    // A term is read through a window rather than looked up when it has at most this many
    // postings there per document to look it up for.
    static constexpr double kLookupCost = 1.0;

    // Starts a plan: then add_term for each term, then choose_terms.
    void clear() noexcept { by_bound.clear(); }
    void add_term(double window_bound, uint32_t slot) { by_bound.emplace_back(window_bound, slot); }

    // MaxScore again within the window, over every term, by the bounds of its blocks that reach
    // into it: the terms that cannot lift a document here on their own are read only where that
    // is cheaper than looking them up for each document the others hold (`window_postings(slot)`:
    // about how many postings the term holds in a window).
    template <class CanEnter, class WindowPostings>
    void choose_terms(CanEnter& can_enter, const bm25_bounds::SumWidening& widening, WindowPostings window_postings) {
        const size_t count = by_bound.size();
        std::sort(by_bound.begin(), by_bound.end());
        // The window's lifting terms are [split, count) of by_bound.
        double lifting_from = 0.0;
        size_t split = 0;
        while (split < count && !can_enter(widening.widened(lifting_from + by_bound[split].first))) {
            lifting_from = lifting_from + by_bound[split].first;
            ++split;
        }
        read.clear();
        for (size_t i = split; i < count; ++i) read.push_back(by_bound[i].second);
        // How many documents of the last window that looked terms up so deep were looked up in the
        // term at each depth (the highest bound first) tells how many lookups a term at that depth
        // will cost here.
        lookups.assign(split, 0);
        looked_up.clear();
        for (size_t i = split; i-- > 0;) {
            const size_t depth = looked_up.size();
            const double expected =
                depth < expected_lookups_.size() ? static_cast<double>(expected_lookups_[depth]) : 0.0;
            if (window_postings(by_bound[i].second) <= expected * kLookupCost) {
                read.push_back(by_bound[i].second);
            } else {
                looked_up.push_back(by_bound[i]);
            }
        }
        std::reverse(looked_up.begin(), looked_up.end());
        looked_up_below.assign(1, 0.0);
        for (const auto& entry : looked_up) looked_up_below.push_back(looked_up_below.back() + entry.first);
    }

    // The lookups this window made become the expectation of the next.
    void expect_this_windows_lookups() {
        const size_t depth = looked_up.size();
        if (expected_lookups_.size() < depth) expected_lookups_.resize(depth);
        std::copy_n(lookups.begin(), depth, expected_lookups_.begin());
    }

    std::vector<std::pair<double, uint32_t>> by_bound;   // (window bound, slot), ascending
    std::vector<uint32_t> read;                          // the slots read through the window
    std::vector<std::pair<double, uint32_t>> looked_up;  // (window bound, slot) of the others, ascending
    std::vector<double> looked_up_below;                 // [i]: the sum of the bounds of looked_up[0, i)
    std::vector<uint64_t> lookups;  // the lookups made at each depth of looked_up (from the top)
    std::vector<std::pair<uint32_t, PostingCursor>> read_cursors;  // (slot, cursor) of each term read

private:
    // Across windows: per depth of looked_up, the lookups of the last window that looked a term up
    // that deep. A window that reads the terms instead measures nothing there, and forgetting would
    // make the next one look them all up again.
    std::vector<uint64_t> expected_lookups_;
};

}  // namespace velkarin::bm25_walk
