// Stand-ins until the shared search helpers land; replaced by them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/indel.hpp"

namespace velkarin {

// Splits on every byte that is not an ASCII letter or digit and not 0x80 or above; ASCII capitals
// are lowered by adding 32, and high bytes are kept, so multibyte UTF-8 stays inside a token.
// "Foo-bar  42" gives "foo", "bar", "42"; empty or all-separator text gives no tokens.
inline std::vector<std::string> simple_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        if (word) {
            current.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
    }
    // Flushes a token that runs to the end of the text.
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

struct DocScore {
    uint64_t index;
    double score;
};

// Higher score first; both comparisons are false when either score is NaN, so a number then ranks
// before NaN, while equal scores or two NaNs give no order.
inline bool ranks_before(const DocScore& a, const DocScore& b) {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
    const bool a_nan = a.score != a.score;
    const bool b_nan = b.score != b.score;
    if (a_nan != b_nan) return b_nan;
    return false;
}

// Up to 20 entries use an insertion sort, which is stable, so ties keep their input order; larger
// lists use std::sort with the lower index breaking ties. Both give the same result when the
// entries already sit in ascending index order.
inline void sort_ranked(std::vector<DocScore>& list) {
    if (list.size() <= 20) {
        for (size_t i = 1; i < list.size(); ++i) {
            DocScore x = list[i];
            size_t j = i;
            while (j > 0 && ranks_before(x, list[j - 1])) {
                list[j] = list[j - 1];
                --j;
            }
            list[j] = x;
        }
        return;
    }
    std::sort(list.begin(), list.end(), [](const DocScore& a, const DocScore& b) {
        if (ranks_before(a, b)) return true;
        if (ranks_before(b, a)) return false;
        return a.index < b.index;
    });
}

// The total order that std::partial_sort needs: ranks_before, then ascending index.
inline bool ranks_before_total(const DocScore& a, const DocScore& b) {
    if (ranks_before(a, b)) return true;
    if (ranks_before(b, a)) return false;
    return a.index < b.index;
}

// The first `count` entries of what sort_ranked would give, the rest dropped.
inline void sort_ranked_prefix(std::vector<DocScore>& list, size_t count) {
    // Small lists or a count covering the whole list take the full sort; otherwise only the first
    // `count` positions are ordered.
    if (list.size() <= 20 || count >= list.size()) {
        sort_ranked(list);
    } else {
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count), list.end(), ranks_before_total);
    }
    if (list.size() > count) list.resize(count);
}

// Adds 1/(rrf_k + rank) with 1-based ranks, so with rrf_k 60 the first entry gains 1/61 and the
// second 1/62; every index in `ranked` must be below acc.size().
inline void accumulate_rrf(std::span<const DocScore> ranked, uint64_t rrf_k, std::span<double> acc) {
    for (size_t p = 0; p < ranked.size(); ++p) {
        const uint64_t x = rrf_k + p + 1;
        acc[ranked[p].index] = acc[ranked[p].index] + 1.0 / static_cast<double>(x);
    }
}

inline bool is_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Decodes UTF-8 by its lead byte: under 0x80 one byte, under 0xE0 two, under 0xF0 three, otherwise
// four, taking six bits from each continuation byte.
inline std::vector<uint32_t> code_points(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t len = 1;
        if (c < 0x80) cp = c;
        else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Similarity is 1 - d / (len a + len b), with d the insertion/deletion distance: "ab" and "ac"
// need one deletion and one insertion, so d = 2, total 4, result 0.5. Two empty texts give 1.0;
// non-ASCII text is compared by code points, so lengths count characters, not bytes.
inline double indel_normalized_sim_str(std::string_view a, bool a_ascii, std::string_view b) {
    if (a_ascii && is_ascii(b)) {
        const uint64_t total = a.size() + b.size();
        if (total == 0) return 1.0;
        const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
        const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
        const uint64_t d = indel_dist<uint8_t>(std::span<const uint8_t>(pa, a.size()), std::span<const uint8_t>(pb, b.size()));
        return 1.0 - static_cast<double>(d) / static_cast<double>(total);
    }
    const auto ca = code_points(a);
    const auto cb = code_points(b);
    const uint64_t total = ca.size() + cb.size();
    if (total == 0) return 1.0;
    const uint64_t d = indel_dist<uint32_t>(std::span<const uint32_t>(ca), std::span<const uint32_t>(cb));
    return 1.0 - static_cast<double>(d) / static_cast<double>(total);
}

}  // namespace velkarin
