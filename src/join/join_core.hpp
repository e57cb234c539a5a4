// The join of one ordered pair of arrays, run over the source elements on the thread pool.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "join/join_records.hpp"
#include "join/join_rows.hpp"

namespace velkarin {

// Rows in source order, each source element's rows best first. Calls no Python.
std::vector<JoinRow> multijoiner_join_core(const MultiJoiner& joiner, const JoinArray& source,
                                           const JoinArray& target, uint64_t n,
                                           std::optional<double> score_cutoff);

}  // namespace velkarin
