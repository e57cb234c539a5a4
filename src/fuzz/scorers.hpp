// The ten fuzzy scorers: name, kind and score function in one table, in the order of the module's
// fuzz_* functions. The fuzz_* bindings and the batch functions both read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/scores.hpp"

namespace velkarin::fuzz {

enum class ScorerKind : uint8_t {
    ratio,
    qratio,
    wratio,
    partial_ratio,
    token_sort_ratio,
    partial_token_sort_ratio,
    token_set_ratio,
    partial_token_set_ratio,
    token_ratio,
    partial_token_ratio,
    custom,
};

struct Scorer {
    std::string_view name;  // the module function's name, "fuzz_" and the scorer's own name
    ScorerKind kind;
    ScoreFunction score;
    bool reads_cache;  // whether a batch query's token data (QueryCache) is worth preparing
};

inline constexpr std::string_view kScorerPrefix = "fuzz_";

inline constexpr std::array<Scorer, 10> kScorers = {{
    {"fuzz_ratio", ScorerKind::ratio, &ratio_score, false},
    {"fuzz_partial_ratio", ScorerKind::partial_ratio, &partial_ratio_score, false},
    {"fuzz_token_sort_ratio", ScorerKind::token_sort_ratio, &token_sort_ratio_score, true},
    {"fuzz_token_set_ratio", ScorerKind::token_set_ratio, &token_set_ratio_score, true},
    {"fuzz_token_ratio", ScorerKind::token_ratio, &token_ratio_score, true},
    {"fuzz_partial_token_sort_ratio", ScorerKind::partial_token_sort_ratio, &partial_token_sort_ratio_score, true},
    {"fuzz_partial_token_set_ratio", ScorerKind::partial_token_set_ratio, &partial_token_set_ratio_score, false},
    {"fuzz_partial_token_ratio", ScorerKind::partial_token_ratio, &partial_token_ratio_score, true},
    {"fuzz_wratio", ScorerKind::wratio, &wratio_score, true},
    {"fuzz_qratio", ScorerKind::qratio, &qratio_score, false},
}};

// The table's row of a built-in kind; `custom` has none.
constexpr const Scorer& scorer_of(ScorerKind kind) noexcept {
    size_t row = 0;
    while (kScorers[row].kind != kind) ++row;
    return kScorers[row];
}

}  // namespace velkarin::fuzz
