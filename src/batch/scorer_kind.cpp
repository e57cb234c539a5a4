// The built-in scorers of the batch functions, chosen by name.
#include "batch/scorer_kind.hpp"

#include <array>

namespace velkarin {
namespace {

struct NamedKind {
    std::string_view name;
    ScorerKind kind;
};

constexpr std::array<NamedKind, 10> kNames = {{
    {"ratio", ScorerKind::ratio},
    {"qratio", ScorerKind::qratio},
    {"wratio", ScorerKind::wratio},
    {"partial_ratio", ScorerKind::partial_ratio},
    {"token_sort_ratio", ScorerKind::token_sort_ratio},
    {"partial_token_sort_ratio", ScorerKind::partial_token_sort_ratio},
    {"token_set_ratio", ScorerKind::token_set_ratio},
    {"partial_token_set_ratio", ScorerKind::partial_token_set_ratio},
    {"token_ratio", ScorerKind::token_ratio},
    {"partial_token_ratio", ScorerKind::partial_token_ratio},
}};

}  // namespace

ScorerKind scorer_kind_from_name(std::string_view name) noexcept {
    constexpr std::string_view prefix = "fuzz_";
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    for (const NamedKind& entry : kNames) {
        if (entry.name == name) return entry.kind;
    }
    return ScorerKind::custom;
}

bool kind_reads_cache(ScorerKind kind) noexcept {
    switch (kind) {
        case ScorerKind::wratio:
        case ScorerKind::token_sort_ratio:
        case ScorerKind::partial_token_sort_ratio:
        case ScorerKind::token_set_ratio:
        case ScorerKind::token_ratio:
        case ScorerKind::partial_token_ratio:
            return true;
        default:
            return false;
    }
}

fuzz::ScoreFunction fuzz_score_of(ScorerKind kind) noexcept {
    switch (kind) {
        case ScorerKind::ratio: return &fuzz::ratio_score;
        case ScorerKind::qratio: return &fuzz::qratio_score;
        case ScorerKind::wratio: return &fuzz::wratio_score;
        case ScorerKind::partial_ratio: return &fuzz::partial_ratio_score;
        case ScorerKind::token_sort_ratio: return &fuzz::token_sort_ratio_score;
        case ScorerKind::partial_token_sort_ratio: return &fuzz::partial_token_sort_ratio_score;
        case ScorerKind::token_set_ratio: return &fuzz::token_set_ratio_score;
        case ScorerKind::partial_token_set_ratio: return &fuzz::partial_token_set_ratio_score;
        case ScorerKind::token_ratio: return &fuzz::token_ratio_score;
        case ScorerKind::partial_token_ratio: return &fuzz::partial_token_ratio_score;
        case ScorerKind::custom: break;
    }
    return nullptr;
}

}  // namespace velkarin
