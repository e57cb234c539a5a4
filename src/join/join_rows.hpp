// One match of a join: a source element, a target element and the scores that ranked them.
#pragma once

#include <cstdint>
#include <optional>

#include "join/join_records.hpp"

namespace velkarin {

// The arrays are referenced, not copied: rows live only while the caller holds the joiner
// borrowed, and the texts become Python strings once, at the end.
struct JoinRow {
    const JoinArray* src_array;
    uint64_t src_idx;
    const JoinArray* tgt_array;
    uint64_t tgt_idx;
    double score;
    // Present exactly for the channels that were active for the source element.
    std::optional<double> text_score;
    std::optional<double> sparse_score;
    std::optional<double> dense_score;
};

}  // namespace velkarin
