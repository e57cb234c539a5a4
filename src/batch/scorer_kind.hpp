// The built-in scorers of the batch functions, chosen by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz/scores.hpp"

namespace velkarin {

enum class ScorerKind : uint8_t {
    ratio = 0,
    qratio = 1,
    wratio = 2,
    partial_ratio = 3,
    token_sort_ratio = 4,
    partial_token_sort_ratio = 5,
    token_set_ratio = 6,
    partial_token_set_ratio = 7,
    token_ratio = 8,
    partial_token_ratio = 9,
    custom = 10,
};

// One leading "fuzz_" is dropped, then the rest must equal one of the ten names exactly; anything
// else is `custom`.
ScorerKind scorer_kind_from_name(std::string_view name) noexcept;

// The kinds whose scorer reads a per-query cache of the query's tokens.
bool kind_reads_cache(ScorerKind kind) noexcept;

// The score of a built-in kind on converted inputs (the same function the fuzz_* functions call).
fuzz::ScoreFunction fuzz_score_of(ScorerKind kind) noexcept;

}  // namespace velkarin
