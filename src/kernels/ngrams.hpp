// Multisets of overlapping n-grams, and the overlap of two of them.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hashing/keyed_hash.hpp"

namespace velkarin {

template <typename CharT>
struct NgramEq {
    bool operator()(std::span<const CharT> a, std::span<const CharT> b) const noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

// An n-gram is a window of the input, never a copy: a large n must not multiply memory by the
// number of distinct windows. The map is therefore valid only while the input it was counted
// from is alive and unchanged. Its hash is randomly keyed per map.
template <typename CharT>
using NgramCounts =
    absl::flat_hash_map<std::span<const CharT>, uint64_t, SipSpanHash<CharT>, NgramEq<CharT>>;

template <typename CharT>
NgramCounts<CharT> count_ngrams(std::span<const CharT> s, uint64_t n) {
    NgramCounts<CharT> counts;
    if (n == 0 || s.size() < n) return counts;
    const uint64_t windows = s.size() - n + 1;
    for (uint64_t k = 0; k < windows; ++k) ++counts[s.subspan(k, n)];
    return counts;
}

// The multiset intersection: for every n-gram both sides hold, the smaller of its two counts.
template <typename CharT>
uint64_t ngram_intersection(const NgramCounts<CharT>& c1, const NgramCounts<CharT>& c2) {
    uint64_t shared = 0;
    for (const auto& [gram, count] : c1) {
        const auto other = c2.find(gram);
        if (other != c2.end()) shared += std::min(count, other->second);
    }
    return shared;
}

}  // namespace velkarin
