// The built-in scorers of the batch functions, chosen by name from the fuzz scorer table.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz/scorers.hpp"

namespace velkarin {

using fuzz::ScorerKind;

// One leading "fuzz_" is dropped, then the rest must equal one of the ten names exactly; anything
// else is `custom`.
ScorerKind scorer_kind_from_name(std::string_view name) noexcept;

// The kinds whose scorer reads a per-query cache of the query's tokens.
bool kind_reads_cache(ScorerKind kind) noexcept;

// The score of a built-in kind on converted inputs (the same function the fuzz_* functions call).
fuzz::ScoreFunction fuzz_score_of(ScorerKind kind) noexcept;

}  // namespace velkarin
