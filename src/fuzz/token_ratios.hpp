// Token sort, token set and token ratios, and their partial forms, on UTF-8 texts. Every function
// takes an optional cache of its first text, which must then be built from that text.
#pragma once

#include <string_view>

#include "fuzz/query_cache.hpp"
#include "fuzz/tokens.hpp"

namespace velkarin::fuzz {

// The shared and one-sided distinct tokens of `a` and `b`.
TokenSplit token_set_split(std::string_view a, std::string_view b, const QueryCache* cache);

// Ratio of the sorted token texts.
double token_sort_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache);

// The best of the ratios between the shared tokens and each side's tokens; 0 when neither text has
// a token.
double token_set_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache);

struct TokenRatioPair {
    double sort = 0.0;
    double set = 0.0;
};

// The token-sort and token-set scores in one pass, for callers that use only the larger of them.
// `cutoff` only prunes: a component below the best score so far (or below the cutoff) may come
// back as 0, while the larger of the two is exact whenever it reaches the cutoff.
TokenRatioPair token_ratio_pair(std::string_view a, std::string_view b, double cutoff, const QueryCache* cache);

// Partial ratio of the sorted token texts.
double partial_token_sort_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache);

// 100 for any shared token, 0 when neither text has one, else the partial ratio of the one-sided
// tokens.
double partial_token_set_ratio_str(std::string_view a, std::string_view b);

// The larger of the partial token sort and partial token set ratios.
double partial_token_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache);

// The partial token component of the weighted ratio; `cutoff` decides only whether the partial
// ratio of the one-sided tokens, when it must be computed, may replace that of the sorted texts.
double partial_token_ratio_str(std::string_view a, std::string_view b, double cutoff, const QueryCache* cache);

}  // namespace velkarin::fuzz
