// The built-in scorers of the batch functions, chosen by name from the fuzz scorer table.
#include "batch/scorer_kind.hpp"

#include <array>
#include <cstddef>

namespace velkarin {
namespace {

// The score function of every kind, indexed by the kind, so a lookup per choice is one load.
constexpr std::array<fuzz::ScoreFunction, fuzz::kScorers.size()> kScoreByKind = [] {
    std::array<fuzz::ScoreFunction, fuzz::kScorers.size()> table{};
    for (const fuzz::Scorer& scorer : fuzz::kScorers) table[static_cast<size_t>(scorer.kind)] = scorer.score;
    return table;
}();

}  // namespace

ScorerKind scorer_kind_from_name(std::string_view name) noexcept {
    if (name.starts_with(fuzz::kScorerPrefix)) name.remove_prefix(fuzz::kScorerPrefix.size());
    for (const fuzz::Scorer& scorer : fuzz::kScorers) {
        if (scorer.name.substr(fuzz::kScorerPrefix.size()) == name) return scorer.kind;
    }
    return ScorerKind::custom;
}

bool kind_reads_cache(ScorerKind kind) noexcept { return kind != ScorerKind::custom && fuzz::scorer_of(kind).reads_cache; }

fuzz::ScoreFunction fuzz_score_of(ScorerKind kind) noexcept {
    return kind == ScorerKind::custom ? nullptr : kScoreByKind[static_cast<size_t>(kind)];
}

}  // namespace velkarin
