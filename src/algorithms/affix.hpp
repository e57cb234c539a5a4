// Lengths of the common prefix and the common suffix of two element runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace velkarin {

template <typename CharT>
size_t common_prefix_length(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t limit = std::min(s1.size(), s2.size());
    size_t i = 0;
    while (i < limit && s1[i] == s2[i]) ++i;
    return i;
}

// Counted independently of the prefix: where the shorter run equals both the start and the end of
// the longer one, prefix and suffix overlap and both reach the shorter length.
template <typename CharT>
size_t common_suffix_length(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t limit = std::min(s1.size(), s2.size());
    const size_t n = s1.size();
    const size_t m = s2.size();
    size_t i = 0;
    while (i < limit && s1[n - 1 - i] == s2[m - 1 - i]) ++i;
    return i;
}

}  // namespace velkarin
