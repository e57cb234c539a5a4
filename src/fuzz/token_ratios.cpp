// Token sort, token set and token ratios, and their partial forms, on UTF-8 texts.
#include "fuzz/token_ratios.hpp"

#include <cmath>
#include <span>
#include <string>

#include "fuzz/partial_ratio.hpp"
#include "fuzz/ratio.hpp"
#include "kernels/indel.hpp"
#include "kernels/lcs.hpp"

namespace velkarin::fuzz {
namespace {

TokenList unique_sorted_tokens(std::string_view text) {
    TokenList tokens = split_tokens(text);
    sort_tokens(tokens);
    remove_repeats(tokens);
    return tokens;
}

// The sorted token text of the first input: the cache's, or computed into `storage`.
std::string_view sorted_first(std::string_view a, const QueryCache* cache, std::string& storage) {
    if (cache != nullptr) return cache->sorted_query();
    storage = sorted_token_string(a);
    return storage;
}

// Replaces `best` only by a strictly greater score, so the first of equal scores stays.
void keep_greater(double& best, double score) {
    if (score > best) best = score;
}

// The joined forms the set ratios compare: the shared tokens, and each side's tokens after them.
struct SetTexts {
    std::string sect;
    std::string ab;
    std::string ba;

    explicit SetTexts(const TokenSplit& split)
        : sect(join_tokens(split.sect)), ab(join_sect_tokens(sect, split.diff_ab)), ba(join_sect_tokens(sect, split.diff_ba)) {}
};

// The sort score over the cache's one-word masks: the byte histograms bound the distance first,
// then one word of bit-parallel LCS with an early exit once the bound is out of reach.
double cached_sort_score(const QueryCache& cache, std::string_view sorted_b, double cutoff) {
    const uint64_t n = cache.sorted_query().size();
    const uint64_t total = n + sorted_b.size();
    const uint64_t bound = *cutoff_bound(cutoff, total);
    std::array<uint32_t, 256> counts{};
    for (const char c : sorted_b) ++counts[static_cast<unsigned char>(c)];
    uint64_t l1 = 0;
    for (size_t v = 0; v < 256; ++v) {
        const uint32_t x = cache.byte_histogram()[v];
        l1 += x > counts[v] ? x - counts[v] : counts[v] - x;
    }
    if (l1 > bound) return 0.0;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(sorted_b.data()), sorted_b.size());
    return ratio_of_lcs(n, sorted_b.size(), lcs_length_cached_u8(cache.match_masks(), n, bytes, bound));
}

}  // namespace

TokenSplit token_set_split(std::string_view a, std::string_view b, const QueryCache* cache) {
    const TokenList b_tokens = unique_sorted_tokens(b);
    if (cache != nullptr) return merge_unique_tokens(cache->unique_tokens(), b_tokens);
    return merge_unique_tokens(unique_sorted_tokens(a), b_tokens);
}

double token_sort_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache) {
    std::string storage;
    return ratio_str(sorted_first(a, cache, storage), sorted_token_string(b));
}

double token_set_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache) {
    const TokenSplit split = token_set_split(a, b, cache);
    if (split.sect.empty() && split.diff_ab.empty() && split.diff_ba.empty()) return 0.0;
    const SetTexts texts(split);
    if (split.sect.empty()) return ratio_str(texts.ab, texts.ba);
    double best = ratio_str(texts.sect, texts.ab);
    keep_greater(best, ratio_str(texts.sect, texts.ba));
    keep_greater(best, ratio_str(texts.ab, texts.ba));
    return best;
}

TokenRatioPair token_ratio_pair(std::string_view a, std::string_view b, double cutoff, const QueryCache* cache) {
    std::string storage;
    const std::string_view sorted_a = sorted_first(a, cache, storage);
    TokenList b_tokens = split_tokens(b);
    sort_tokens(b_tokens);
    const std::string sorted_b = join_tokens(b_tokens);

    double sort = 0.0;
    if (cache != nullptr && cache->fits_one_word() && is_ascii_text(sorted_b)) {
        sort = cached_sort_score(*cache, sorted_b, cutoff);
    } else if (is_ascii_text(sorted_a) && is_ascii_text(sorted_b)) {
        sort = bounded_ratio_str(sorted_a, sorted_b, cutoff);
    } else {
        sort = ratio_str(sorted_a, sorted_b);
    }
    if (sort == 100.0) return {100.0, 100.0};

    remove_repeats(b_tokens);
    const TokenSplit split = cache != nullptr ? merge_unique_tokens(cache->unique_tokens(), b_tokens)
                                              : merge_unique_tokens(unique_sorted_tokens(a), b_tokens);
    const SetTexts texts(split);
    // Each later ratio need only be exact when it beats what is already known.
    double bound = std::isnan(cutoff) || sort > cutoff ? sort : cutoff;
    if (split.sect.empty()) {
        if (is_ascii_text(texts.ab) && is_ascii_text(texts.ba)) return {sort, bounded_ratio_str(texts.ab, texts.ba, bound)};
        return {sort, ratio_str(texts.ab, texts.ba)};
    }
    const double r1 = bounded_ratio_str(texts.sect, texts.ab, bound);
    if (r1 == 100.0) return {sort, 100.0};
    keep_greater(bound, r1);
    const double r2 = bounded_ratio_str(texts.sect, texts.ba, bound);
    if (r2 == 100.0) return {sort, 100.0};
    keep_greater(bound, r2);
    const double r3 = bounded_ratio_str(texts.ab, texts.ba, bound);
    double set = r1;
    keep_greater(set, r2);
    keep_greater(set, r3);
    return {sort, set};
}

double partial_token_sort_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache) {
    std::string storage;
    return partial_ratio_str(sorted_first(a, cache, storage), sorted_token_string(b));
}

namespace {

// The partial ratio of the one-sided tokens, given a split with no shared token.
double partial_ratio_of_differences(const TokenSplit& split) {
    return partial_ratio_str(join_tokens(split.diff_ab), join_tokens(split.diff_ba));
}

}  // namespace

double partial_token_set_ratio_str(std::string_view a, std::string_view b) {
    const TokenSplit split = token_set_split(a, b, nullptr);
    if (!split.sect.empty()) return 100.0;
    if (split.diff_ab.empty() && split.diff_ba.empty()) return 0.0;
    return partial_ratio_of_differences(split);
}

double partial_token_ratio_text(std::string_view a, std::string_view b, const QueryCache* cache) {
    const double sorted = partial_token_sort_ratio_text(a, b, cache);
    const TokenSplit split = token_set_split(a, b, cache);
    double set = 0.0;
    if (!split.sect.empty()) set = 100.0;
    else if (!split.diff_ab.empty() || !split.diff_ba.empty()) set = partial_ratio_of_differences(split);
    return set > sorted ? set : sorted;
}

double partial_token_ratio_str(std::string_view a, std::string_view b, double cutoff, const QueryCache* cache) {
    const TokenSplit split = token_set_split(a, b, cache);
    if (!split.sect.empty()) return 100.0;
    if (split.diff_ab.empty() && split.diff_ba.empty()) return 0.0;

    std::string storage;
    const std::string_view sorted_a = sorted_first(a, cache, storage);
    TokenList b_tokens = split_tokens(b);
    const size_t b_count = b_tokens.size();
    sort_tokens(b_tokens);
    const double r = partial_ratio_str(sorted_a, join_tokens(b_tokens));
    if (r == 100.0) return 100.0;

    const size_t a_count = cache != nullptr ? cache->token_count() : split_tokens(a).size();
    // Without repeats the one-sided tokens are the sorted texts themselves: nothing new to score.
    if (a_count == split.diff_ab.size() && b_count == split.diff_ba.size()) return r;
    const double g = partial_ratio_of_differences(split);
    const double floor = std::isnan(cutoff) || r > cutoff ? r : cutoff;
    return g >= floor ? g : r;
}

}  // namespace velkarin::fuzz
