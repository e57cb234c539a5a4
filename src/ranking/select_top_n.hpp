// The best n entries of a score vector indexed by document.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ranking/top_k_heap.hpp"

namespace velkarin {

// One ranking entry: a document index and its score.
using DocScore = ScoredIndex;

// Corpora of at most this many documents are always collected whole and sorted.
inline constexpr uint64_t kCollectAllMaxDocuments = 256;

// Whether the best n of `count` documents are selected through a TopKHeap (more than
// kCollectAllMaxDocuments documents and n below their number), rather than by collecting every
// admitted document and sorting; callers with a way of their own to feed the heap ask it too, so
// that their equal scores come out as here.
inline bool uses_top_k_heap(uint64_t count, uint64_t n) noexcept { return count > kCollectAllMaxDocuments && n < count; }

// Best first, at most n entries, among the documents that `admit(score)` accepts. Through a
// TopKHeap where `uses_top_k_heap` says so, so that the memory stays proportional to n; equal
// scores then keep the heap's array order up to 20 entries.
template <class Admit>
std::vector<DocScore> select_top_n(std::span<const double> scores, uint64_t n, Admit admit) {
    const uint64_t count = scores.size();
    std::vector<DocScore> selected;
    if (uses_top_k_heap(count, n)) {
        TopKHeap heap(n);
        for (uint64_t d = 0; d < count; ++d) {
            if (admit(scores[d])) heap.offer(scores[d], d);
        }
        selected = std::move(heap).take_entries();
    } else {
        selected.reserve(4);
        for (uint64_t d = 0; d < count; ++d) {
            if (admit(scores[d])) selected.push_back({scores[d], d});
        }
    }
    sort_ranked_head(selected, n);
    return selected;
}

// A type of its own rather than a function: `select_top_n(scores, n, admit_positive)` then knows
// the test at compile time wherever the compiler keeps that call out of line, instead of calling
// through a pointer for every document.
inline constexpr struct AdmitPositive {
    bool operator()(double score) const noexcept { return score > 0.0; }
} admit_positive;

}  // namespace velkarin
