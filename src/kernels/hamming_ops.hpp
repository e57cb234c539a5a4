// Hamming edit script: replacements where the sequences differ, then the surplus of the longer one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "edit_scripts/records.hpp"

namespace velkarin {

template <typename CharT>
std::vector<Editop> hamming_ops(std::span<const CharT> s1, std::span<const CharT> s2) {
    const size_t n = s1.size();
    const size_t m = s2.size();
    const size_t common = std::min(n, m);
    std::vector<Editop> ops;
    for (size_t k = 0; k < common; ++k) {
        if (s1[k] != s2[k]) {
            ops.push_back(Editop{"replace", k, k});
        }
    }
    for (uint64_t i = m; i < n; ++i) {
        ops.push_back(Editop{"delete", i, m});
    }
    for (uint64_t i = n; i < m; ++i) {
        ops.push_back(Editop{"insert", n, i});
    }
    return ops;
}

}  // namespace velkarin
