// The partial ratio: the best-scoring window of the longer input against the shorter one.
#include "fuzz/partial_ratio.hpp"

#include "fuzz/ratio.hpp"

namespace velkarin::fuzz {

// visit_widened hands both inputs to the lambda as spans of one element type, as
// partial_ratio_directed needs; that function then picks the shorter input as the needle.
double partial_ratio_seq(const SeqData& a, const SeqData& b) {
    return visit_widened(a, b, [](auto first, auto second) { return partial_ratio_directed(first, second); });
}

double partial_ratio_str(std::string_view a, std::string_view b) {
    // Each ASCII byte is one code point, so the bytes are scored without decoding; any other text
    // is decoded so that a multi-byte character counts as one element.
    if (is_ascii_text(a) && is_ascii_text(b)) {
        const auto bytes = [](std::string_view text) {
            return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        };
        return partial_ratio_directed(bytes(a), bytes(b));
    }
    const std::vector<uint32_t> wide_a = decode_code_points(a);
    const std::vector<uint32_t> wide_b = decode_code_points(b);
    return partial_ratio_directed(std::span<const uint32_t>(wide_a), std::span<const uint32_t>(wide_b));
}

ScoreAlignment partial_ratio_alignment(const SeqData& s1, const SeqData& s2) {
    return visit_widened(s1, s2, [](auto first, auto second) {
        const uint64_t n1 = first.size();
        const uint64_t n2 = second.size();
        // With s1 longer, s2 is the needle: the window lies in s1 and dest spans all of s2. For s1
        // "xabcx" and s2 "abc" this gives {100, 1, 4, 0, 3}.
        if (n1 > n2) {
            const WindowMatch match = partial_ratio_window_search(second, first);
            return ScoreAlignment{match.score, match.start, match.end, 0, n2};
        }
        const WindowMatch forward = partial_ratio_window_search(first, second);
        ScoreAlignment result{forward.score, 0, n1, forward.start, forward.end};
        // The tie rule of partial_ratio_directed: the reverse search runs only at equal lengths
        // without a 100, and it replaces the result only when strictly better.
        if (forward.score != 100.0 && n1 == n2) {
            const WindowMatch backward = partial_ratio_window_search(second, first);
            if (backward.score > forward.score) result = ScoreAlignment{backward.score, backward.start, backward.end, 0, n2};
        }
        return result;
    });
}

}  // namespace velkarin::fuzz
