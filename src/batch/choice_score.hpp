// One choice scored against a prepared query by a built-in kind, with the cheap rejections first.
// Touches no Python object: the batch functions call it on worker threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "batch/prepared_query.hpp"
#include "batch/scorer_kind.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// The choice's score, or nothing when a rejection proved it below the cutoff without computing it.
// The caller applies its keep test (score >= cutoff) to what comes back. `kind` is not `custom`.
std::optional<double> score_choice(const PreparedQuery& query, ScorerKind kind, const SeqData& choice,
                                   std::optional<double> cutoff);

// The same for a query and a choice that are both bytes, without looking at their widths again.
std::optional<double> score_byte_choice(const PreparedQuery& query, ScorerKind kind, std::span<const uint8_t> choice,
                                        std::optional<double> cutoff);

}  // namespace velkarin
