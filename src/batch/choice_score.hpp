// One choice scored against a prepared query by a built-in kind, with the cheap rejections first.
// Touches no Python object: the batch functions call it on worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "batch/prepared_query.hpp"
#include "batch/scorer_kind.hpp"
#include "fuzz/score_bounds.hpp"
#include "kernels/lcs_lanes.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// Whether the lengths of the query and a choice (n and m elements) put every score of `kind` below
// the cutoff, so that the choice need not be read or scored. Exact: never true for a choice whose
// score would reach the cutoff, NaN and negative cutoffs included.
inline bool below_by_lengths(ScorerKind kind, uint64_t n, uint64_t m, std::optional<double> cutoff) noexcept {
    return cutoff && fuzz::score_bound_of_lengths(kind, n, m) < *cutoff;
}

// The choice lengths that below_by_lengths lets through for one query length, kind and cutoff:
// from `shortest` to `longest`. Every length bound falls as the choice's length moves away from the
// query's (the f64 operations are monotone), so they form one range, found once by bisection: a
// long list then tests two integers per choice instead of a division.
struct LengthRange {
    uint64_t shortest = 0;
    uint64_t longest = UINT64_MAX;
    bool contains(uint64_t m) const noexcept { return shortest <= m && m <= longest; }
    bool everything() const noexcept { return shortest == 0 && longest == UINT64_MAX; }
};
LengthRange lengths_within_reach(ScorerKind kind, uint64_t n, std::optional<double> cutoff) noexcept;

// The choice's score, or nothing when a rejection proved it below the cutoff without computing it.
// The caller applies its keep test (score >= cutoff) to what comes back. `kind` is not `custom`.
std::optional<double> score_choice(const PreparedQuery& query, ScorerKind kind, const SeqData& choice,
                                   std::optional<double> cutoff);

// The same for a query and a choice that are both bytes, without looking at their widths again.
std::optional<double> score_byte_choice(const PreparedQuery& query, ScorerKind kind, std::span<const uint8_t> choice,
                                        std::optional<double> cutoff);

// Byte choices scored together by score_byte_ratio_group, at most.
inline constexpr size_t kByteGroupSize = kLcsLaneBatch;

// Whether byte choices of this query and kind may be scored in groups: the ratio kinds with a query
// of 1 to 64 bytes.
bool scores_byte_groups(const PreparedQuery& query, ScorerKind kind);

// A choice of a group with its score.
struct GroupScore {
    size_t position;
    double score;
};

// Of up to kByteGroupSize byte choices, those whose lengths lie within `reach` (the ratio's reach
// of the cutoff), with the scores score_byte_choice gives them, several computed at once: in scores[0 .. returned
// count), in position order. A choice the scalar path would stop early on gets its exact score
// here: below the cutoff either way.
size_t score_byte_ratio_group(const PreparedQuery& query, std::span<const std::span<const uint8_t>> choices,
                              const LengthRange& reach, std::span<GroupScore, kByteGroupSize> scores);

}  // namespace velkarin
