// The fuzzy similarity of two raw texts, counted in code points:
// 1 - indel distance / (sum of the lengths), 1.0 when both are empty. All-ASCII pairs run on their
// bytes (the same value, no decoding).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernels/indel.hpp"
#include "kernels/lcs_lanes.hpp"
#include "text/utf8.hpp"

namespace velkarin {

// A query compared with many texts: its ASCII test and its code points are worked out once.
class FuzzyQuery {
public:
    explicit FuzzyQuery(std::string_view text);
    std::string_view text() const noexcept { return text_; }
    bool is_ascii() const noexcept { return ascii_; }
    // The code points (for an ASCII query, its bytes widened).
    const std::vector<uint32_t>& code_points() const noexcept { return code_points_; }
    // The one-word match masks of an ASCII query of 1 to 64 bytes, which scores ASCII texts
    // several at once; absent otherwise.
    const std::optional<std::array<uint64_t, 256>>& lane_masks() const noexcept { return lane_masks_; }

private:
    std::string_view text_;
    bool ascii_;
    std::vector<uint32_t> code_points_;
    std::optional<std::array<uint64_t, 256>> lane_masks_;
};

double indel_normalized_sim_str(const FuzzyQuery& query, std::string_view other);

namespace fuzzy_similarity_detail {

inline std::span<const uint8_t> bytes_of(std::string_view text) noexcept {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// ASCII texts gathered a batch of the lane kernel at a time; the others are scored alone as they
// come.
template <typename TextAt>
void sims_in_lanes(const FuzzyQuery& query, size_t count, TextAt&& text_at, double* out) {
    constexpr size_t group_size = kLcsLaneBatch;
    const std::array<uint64_t, 256>& masks = *query.lane_masks();
    const uint64_t n = query.text().size();
    std::array<std::span<const uint8_t>, group_size> group;
    std::array<size_t, group_size> slot;
    std::array<uint64_t, group_size> lcs;
    size_t filled = 0;
    const auto score_group = [&] {
        lcs_lane_groups_u8(masks, n, std::span<const std::span<const uint8_t>>(group.data(), filled), lcs);
        for (size_t k = 0; k < filled; ++k) out[slot[k]] = indel_similarity_of_lcs(n, group[k].size(), lcs[k]);
        filled = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        const std::string_view text = text_at(i);
        if (!is_ascii_text(text)) {
            out[i] = indel_normalized_sim_str(query, text);
            continue;
        }
        group[filled] = bytes_of(text);
        slot[filled] = i;
        if (++filled == group_size) score_group();
    }
    if (filled != 0) score_group();
}

}  // namespace fuzzy_similarity_detail

// out[i] = indel_normalized_sim_str(query, text_at(i)) for i < count, the same bits: the LCS of the
// lanes is exact, and the similarity is made from it by the one formula.
template <typename TextAt>
void indel_normalized_sims_str(const FuzzyQuery& query, size_t count, TextAt&& text_at, double* out) {
    if (!query.lane_masks()) {
        for (size_t i = 0; i < count; ++i) out[i] = indel_normalized_sim_str(query, text_at(i));
    } else {
        fuzzy_similarity_detail::sims_in_lanes(query, count, text_at, out);
    }
}

}  // namespace velkarin
