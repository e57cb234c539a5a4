// The highest score a built-in scorer can give two inputs from their lengths alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "fuzz/scorers.hpp"
#include "fuzz/weighted_ratio_weights.hpp"
#include "kernels/indel.hpp"

namespace velkarin::fuzz {

// The Indel ratio of inputs of n and m elements at its highest: the distance is at least the
// length gap, and 100 x (1 - d/(n + m)) in f64 never rises with d.
inline double ratio_bound_of_lengths(uint64_t n, uint64_t m) noexcept {
    const uint64_t total = n + m;
    if (total == 0) return 100.0;
    const uint64_t gap = n > m ? n - m : m - n;
    return 100.0 * indel_similarity_of_distance(gap, total);
}

// Whether the lengths bound the scores of `kind` below 100 for some pairs.
inline bool has_length_bound(ScorerKind kind) noexcept {
    return kind == ScorerKind::ratio || kind == ScorerKind::qratio || kind == ScorerKind::wratio;
}

// No score of `kind` for inputs of n and m elements lies above this; +inf where the lengths bound
// nothing. Each bound is the score's own f64 expression with every part at its highest, and the
// operations are monotone, so a score below a cutoff follows exactly from `bound < cutoff`.
// The weighted ratio is the largest of the ratio and its weighted partial or token scores, each at
// most 100 before its weights.
inline double score_bound_of_lengths(ScorerKind kind, uint64_t n, uint64_t m) noexcept {
    switch (kind) {
        case ScorerKind::ratio:
        case ScorerKind::qratio:
            return ratio_bound_of_lengths(n, m);
        case ScorerKind::wratio: {
            if (n == 0 || m == 0) return 0.0;
            const double lr = length_ratio(n, m);
            const double weighted = lr < kPartialLengthRatio ? kTokenWeight * 100.0 : partial_scale(lr) * 100.0;
            return std::max(ratio_bound_of_lengths(n, m), weighted);
        }
        default:
            return std::numeric_limits<double>::infinity();
    }
}

}  // namespace velkarin::fuzz
