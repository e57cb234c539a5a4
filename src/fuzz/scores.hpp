// The ten fuzzy scores of two converted inputs, on the 0-100 scale, each with its cutoff rule.
// The Python functions and the batch matching call these same functions; a batch passes the
// cache of its query (the first input), which changes how much is computed, never the score.
#pragma once

#include <optional>

#include "fuzz/query_cache.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin::fuzz {

using ScoreFunction = double (*)(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                 const QueryCache* cache);

// 100 x the normalized Indel similarity; 100 for two empty inputs.
double ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
// The ratio, but 0 when either input is empty.
double qratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
// The partial ratio; 100 for two empty inputs.
double partial_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
double token_sort_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
double token_set_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
double token_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);
double partial_token_sort_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                      const QueryCache* cache);
double partial_token_set_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                     const QueryCache* cache);
double partial_token_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                 const QueryCache* cache);
// The weighted ratio; 0 when either input is empty.
double wratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache);

}  // namespace velkarin::fuzz
