// The partial ratio: the best-scoring window of the longer input against the shorter one.
#pragma once

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "edit_scripts/records.hpp"
#include "fuzz/ratio.hpp"
#include "kernels/common.hpp"
#include "kernels/indel.hpp"
#include "kernels/match_vectors.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin::fuzz {

// A window H[start .. end) of the haystack and its score.
struct WindowMatch {
    double score = 0.0;
    uint64_t start = 0;
    uint64_t end = 0;
};

// The LCS of one needle with every prefix of a text, read element by element: Hyyro's recurrence
// S' = (S + (S & M)) | (S & ~M), whose cleared bits among the needle's positions count the LCS so
// far. One word for needles of up to 64 elements, a run of blocks with carries above.
template <typename CharT>
class NeedleScanner {
public:
    explicit NeedleScanner(std::span<const CharT> needle) : n_(needle.size()) {
        // Filling a short needle's vector registers costs less than clearing a 256-word table.
        if (n_ <= ShortMatchVectors<CharT>::kMaxLength) {
            short_vectors_.emplace(needle);
        } else if (n_ <= 64) {
            word_table_.emplace(needle);
        } else {
            block_table_.emplace(needle);
            state_.resize(block_table_->blocks);
        }
    }

    // Calls visit(k, lcs) after each of the first `limit` elements of `text` (k counts from 1).
    template <class Visit>
    void scan_prefixes(std::span<const CharT> text, size_t limit, Visit&& visit) {
        limit = std::min(limit, text.size());
        if (short_vectors_) {
            scan_word([&](CharT c) { return short_vectors_->get(c); }, text, limit, visit);
            return;
        }
        if (word_table_) {
            scan_word([&](CharT c) { return word_table_->get(c); }, text, limit, visit);
            return;
        }
        std::fill(state_.begin(), state_.end(), ~uint64_t{0});
        const size_t blocks = state_.size();
        const uint64_t last_valid = low_bits_mask(n_ - 64 * (blocks - 1));
        BlockRowReader<CharT> reader(*block_table_);
        for (size_t k = 0; k < limit; ++k) {
            const uint64_t* M = reader.row(text[k]);
            uint64_t carry = 0;
            uint64_t count = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const uint64_t s = state_[b];
                const uint64_t u = s & M[b];
                state_[b] = add_with_carry(s, u, carry, carry) | (s - u);
                count += popcount64(~state_[b] & (b + 1 == blocks ? last_valid : ~uint64_t{0}));
            }
            visit(k + 1, count);
        }
    }

    uint64_t lcs(std::span<const CharT> text) {
        uint64_t result = 0;
        scan_prefixes(text, text.size(), [&](size_t, uint64_t lcs) { result = lcs; });
        return result;
    }

private:
    template <class MaskOf, class Visit>
    void scan_word(MaskOf mask_of, std::span<const CharT> text, size_t limit, Visit& visit) const {
        const uint64_t valid = low_bits_mask(n_);
        uint64_t S = ~uint64_t{0};
        for (size_t k = 0; k < limit; ++k) {
            const uint64_t u = S & mask_of(text[k]);
            S = (S + u) | (S - u);
            visit(k + 1, popcount64(~S & valid));
        }
    }

    size_t n_;
    std::optional<ShortMatchVectors<CharT>> short_vectors_;
    std::optional<MatchVectorTable<CharT>> word_table_;
    std::optional<BlockMatchVectorTable<CharT>> block_table_;
    std::vector<uint64_t> state_;
};

// The window search for a needle no longer than the haystack. Windows are tried as prefixes
// H[0 .. i) for i < n, full windows H[g .. g + n), then suffixes H[s .. h) from the longest; a
// window replaces the best only with a strictly greater score, so the first of equal scores wins.
// Only a full window equal to the needle scores 100, so the first occurrence settles the search.
template <typename CharT>
WindowMatch partial_ratio_window_search(std::span<const CharT> needle, std::span<const CharT> haystack) {
    const size_t n = needle.size();
    const size_t h = haystack.size();
    if (n == 0) return {h == 0 ? 100.0 : 0.0, 0, 0};
    if (h == 0) return {};
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    if (found != haystack.end()) {
        const auto start = static_cast<uint64_t>(found - haystack.begin());
        return {100.0, start, start + n};
    }

    WindowMatch best;
    // A window's score is 200 L / (n + w) before rounding. Rounding keeps the order (never
    // reverses it), so a window that is not exactly better cannot score higher: the division is
    // only done for the exact improvements, and the float comparison decides among them.
    unsigned __int128 best_lcs = 0;
    unsigned __int128 best_total = 1;
    const auto offer = [&](uint64_t lcs, uint64_t start, uint64_t w) {
        const uint64_t total = n + w;
        if (lcs * best_total <= best_lcs * total) return;
        const double score = ratio_of_lcs(n, w, lcs);
        if (score > best.score) {
            best = {score, start, start + w};
            best_lcs = lcs;
            best_total = total;
        }
    };
    NeedleScanner<CharT> forward(needle);
    forward.scan_prefixes(haystack, n - 1, [&](size_t w, uint64_t lcs) { offer(lcs, 0, w); });
    // Clearing two count tables pays off only over many windows.
    constexpr size_t kCountedWindows = 32;
    if (sizeof(CharT) == 1 && h - n >= kCountedWindows) {
        // A full window's LCS is at most the overlap of its byte counts with the needle's. The
        // overlap slides with the window in O(1), and a window whose overlap cannot beat the best
        // score is passed over without scanning it.
        std::array<uint32_t, 256> needle_counts{};
        std::array<uint32_t, 256> window_counts{};
        const auto slot = [](CharT c) { return static_cast<size_t>(c) & 255; };
        for (const CharT c : needle) ++needle_counts[slot(c)];
        uint64_t overlap = 0;
        const auto add = [&](CharT c) { overlap += window_counts[slot(c)]++ < needle_counts[slot(c)]; };
        const auto remove = [&](CharT c) { overlap -= --window_counts[slot(c)] < needle_counts[slot(c)]; };
        for (size_t i = 0; i < n; ++i) add(haystack[i]);
        for (size_t g = 0;; ++g) {
            if (ratio_of_lcs(n, n, overlap) > best.score) offer(forward.lcs(haystack.subspan(g, n)), g, n);
            if (g + n >= h) break;
            remove(haystack[g]);
            add(haystack[g + n]);
        }
    } else {
        for (size_t g = 0; g + n <= h; ++g) offer(forward.lcs(haystack.subspan(g, n)), g, n);
    }
    if (n > 1) {
        // LCS(N, H[s .. h)) is the LCS of both reversed, and the reversed suffixes are the prefixes of
        // the reversed haystack's tail: one pass gives every suffix window.
        const absl::InlinedVector<CharT, 64> reversed_needle(needle.rbegin(), needle.rend());
        const absl::InlinedVector<CharT, 64> reversed_tail(haystack.rbegin(),
                                                           haystack.rbegin() + static_cast<std::ptrdiff_t>(n - 1));
        absl::InlinedVector<uint64_t, 64> suffix_lcs(n, 0);
        NeedleScanner<CharT> backward{std::span<const CharT>(reversed_needle)};
        backward.scan_prefixes(std::span<const CharT>(reversed_tail), n - 1,
                               [&](size_t w, uint64_t lcs) { suffix_lcs[w] = lcs; });
        for (size_t s = h - n + 1; s < h; ++s) offer(suffix_lcs[h - s], s, h - s);
    }
    return best;
}

// The shorter input is the needle; between equal lengths the first is searched in the second and,
// unless that scored 100, the second in the first, which wins only with a strictly greater score.
template <typename CharT>
double partial_ratio_directed(std::span<const CharT> a, std::span<const CharT> b) {
    if (a.size() < b.size()) return partial_ratio_window_search(a, b).score;
    if (a.size() > b.size()) return partial_ratio_window_search(b, a).score;
    const double first = partial_ratio_window_search(a, b).score;
    if (first == 100.0) return first;
    const double second = partial_ratio_window_search(b, a).score;
    return second > first ? second : first;
}

// Partial ratio of two converted inputs: 100 for two empty ones, 0 when one is empty.
double partial_ratio_seq(const SeqData& a, const SeqData& b);

// Partial ratio of two UTF-8 texts over their code points.
double partial_ratio_str(std::string_view a, std::string_view b);

// Where the best window lies: src positions in `s1`, dest positions in `s2`, whichever was the needle.
ScoreAlignment partial_ratio_alignment(const SeqData& s1, const SeqData& s2);

}  // namespace velkarin::fuzz
