// A window of the top-n walk: per document, the sum of the bounds of the terms read through the
// window, and the list of the documents met whose sum passes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bm25/bm25_engine.hpp"
#include "bm25/bm25_walk_terms.hpp"
#include "bm25/compact_postings.hpp"

namespace velkarin::bm25_walk {

class WindowSums {
public:
    // A window holds the documents [base, base + kDocuments).
    static constexpr uint64_t kDocuments = 4096;

    // Adds the counted shares of `term`'s postings from `cursor` up to the window's end to the
    // sums, marks the documents met, and leaves `cursor` on the first posting past the window.
    void add_shares(const Bm25Engine& engine, const QueryTerm& term, PostingCursor& cursor, uint64_t base);

    // Lists the documents met that pass `keep(offset)`, ascending, and clears the marks (and the
    // sums of the others).
    template <class Keep>
    void list(Keep keep) {
        listed_.clear();
        for (uint64_t words = std::exchange(touched_words_, 0); words != 0; words &= words - 1) {
            const auto word = static_cast<uint32_t>(std::countr_zero(words));
            for (uint64_t bits = std::exchange(touched_bits_[word], 0); bits != 0; bits &= bits - 1) {
                const auto offset = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
                if (keep(offset)) {
                    listed_.push_back(offset);
                } else {
                    sum_[offset] = 0.0;
                }
            }
        }
    }

    double sum(uint32_t offset) const noexcept { return sum_[offset]; }
    // The sum of a listed document, which leaves the window cleared for the next.
    double take_sum(uint32_t offset) noexcept { return std::exchange(sum_[offset], 0.0); }
    // The offsets kept by the last `list`, ascending.
    const std::vector<uint32_t>& listed() const noexcept { return listed_; }

private:
    template <Bm25Variant kVariant, bool kCounted>
    void add_shares_of(const Bm25Engine& engine, const QueryTerm& term, PostingCursor& cursor, uint64_t base);

    static_assert(kDocuments / 64 <= 64);
    std::array<uint64_t, kDocuments / 64> touched_bits_{};  // the offsets met
    // Bit w: touched_bits_[w] holds an offset met. A sparse window lists its few documents without
    // going through every word.
    uint64_t touched_words_ = 0;
    // Per offset: the sum of its read terms' counted shares, 0.0 outside a window. (Storing a
    // document's first share instead would spare the clearing, but costs a branch per posting that
    // a dense window mispredicts.)
    std::unique_ptr<double[]> sum_;
    std::vector<uint32_t> listed_;
};

}  // namespace velkarin::bm25_walk
