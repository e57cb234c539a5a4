// Hamming distance with padding: unequal positions below the shorter length, plus the surplus of
// the longer input, which the padding of the shorter one matches nowhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkarin {

template <typename CharT>
uint64_t hamming_dist(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t shorter = std::min(s1.size(), s2.size());
    uint64_t unequal = std::max(s1.size(), s2.size()) - shorter;
    for (size_t i = 0; i < shorter; ++i) {
        unequal += s1[i] != s2[i];
    }
    return unequal;
}

}  // namespace velkarin
