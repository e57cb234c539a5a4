// The fuzzy similarity of two raw texts, counted in code points:
// 1 - indel distance / (sum of the lengths), 1.0 when both are empty. All-ASCII pairs run on their
// bytes (the same value, no decoding).
#pragma once

#include <string_view>
#include <vector>

#include <cstdint>

namespace velkarin {

// A query compared with many texts: its ASCII test and its code points are worked out once.
class FuzzyQuery {
public:
    explicit FuzzyQuery(std::string_view text);
    std::string_view text() const noexcept { return text_; }
    bool is_ascii() const noexcept { return ascii_; }
    // The code points (for an ASCII query, its bytes widened).
    const std::vector<uint32_t>& code_points() const noexcept { return code_points_; }

private:
    std::string_view text_;
    bool ascii_;
    std::vector<uint32_t> code_points_;
};

double indel_normalized_sim_str(const FuzzyQuery& query, std::string_view other);

}  // namespace velkarin
