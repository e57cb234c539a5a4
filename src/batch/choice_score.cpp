// One choice scored against a prepared query by a built-in kind, with the cheap rejections first.
#include "batch/choice_score.hpp"

#include <algorithm>
#include <array>

#include "fuzz/ratio.hpp"
#include "fuzz/score_bounds.hpp"
#include "fuzz/weighted_ratio_weights.hpp"
#include "kernels/indel.hpp"
#include "kernels/lcs.hpp"

namespace velkarin {
namespace {

// Whether the choice's length alone puts it below the cutoff: the length gap is a lower bound of
// the Indel distance.
bool length_out_of_reach(uint64_t n, uint64_t m, std::optional<uint64_t> bound) {
    const uint64_t total = n + m;
    if (!bound || *bound >= total) return false;
    const uint64_t gap = n > m ? n - m : m - n;
    return gap > *bound;
}

// The Indel ratio of the query's bytes and a choice's bytes. Each rejection is a lower bound of the
// distance tried against the cutoff's bound, and is tried only where it is cheaper than what it
// saves: a bound of n + m or more lets every distance through, and a query of up to three words
// counts its LCS over its precomputed masks in one dependent step of one to three words per choice
// byte, stopping once the bound is out of reach, which is cheaper than the histogram's two steps
// per byte.
std::optional<double> inline_ratio(const PreparedQuery& query, std::span<const uint8_t> s,
                                   std::optional<double> cutoff) {
    const std::span<const uint8_t> q = query.bytes;
    const uint64_t total = uint64_t{q.size()} + s.size();
    if (total == 0) return 100.0;
    const std::optional<uint64_t> bound = fuzz::cutoff_bound(cutoff, total);
    if (length_out_of_reach(q.size(), s.size(), bound)) return std::nullopt;
    if (query.fits_one_word) {
        return fuzz::ratio_of_lcs(q.size(), s.size(), lcs_length_cached_u8(query.match_masks, q.size(), s, bound));
    }
    if (query.block_masks) {
        // The LCS of the whole texts: the common affixes that a pair strips first are part of it.
        const uint64_t d = total - 2 * lcs_length_cached_blocks_u8(*query.block_masks, q.size(), s, bound);
        if (bound && d > *bound) return std::nullopt;
        return 100.0 * indel_similarity_of_distance(d, total);
    }
    if (bound && *bound < total && histogram_distance(query.byte_histogram, q.size(), s) > *bound) return std::nullopt;
    const uint64_t d = indel_dist_by_lcs(q, s, bound);
    if (d == DIST_OVER_MAX) return std::nullopt;
    return 100.0 * indel_similarity_of_distance(d, total);
}

// Only the weighted ratio can be rejected by the histogram: its result is at most
// max(r, kTokenWeight x 100) below kPartialLengthRatio, and r is at most
// 100 x (1 - histogram distance / (n + m)). The other kinds look at windows or word sets, which the
// whole-string histogram does not bound.
bool wratio_out_of_reach(const PreparedQuery& query, std::span<const uint8_t> s, double t) {
    const uint64_t n = query.bytes.size();
    const uint64_t m = s.size();
    if (!(t > fuzz::kTokenWeight * 100.0) || n + m == 0) return false;
    if (!(fuzz::length_ratio(n, m) < fuzz::kPartialLengthRatio)) return false;
    return t > 100.0 * indel_similarity_of_distance(histogram_distance(query.byte_histogram, n, s), n + m);
}

}  // namespace

std::optional<double> score_byte_choice(const PreparedQuery& query, ScorerKind kind, std::span<const uint8_t> choice,
                                        std::optional<double> cutoff) {
    if (below_by_lengths(kind, query.bytes.size(), choice.size(), cutoff)) return std::nullopt;
    switch (kind) {
        case ScorerKind::ratio:
        case ScorerKind::qratio:
            // Both kinds are the plain ratio here: two empty strings score 100 under either.
            return inline_ratio(query, choice, cutoff);
        case ScorerKind::partial_ratio:
            if (query.bytes.empty() || choice.empty()) return 0.0;
            break;
        case ScorerKind::wratio:
            if (cutoff && wratio_out_of_reach(query, choice, *cutoff)) return std::nullopt;
            break;
        default:
            break;
    }
    const fuzz::QueryCache* cache = query.cache ? &*query.cache : nullptr;
    return fuzz_score_of(kind)(query.seq, SeqData(SeqData::U8(choice)), cutoff, cache);
}

LengthRange lengths_within_reach(ScorerKind kind, uint64_t n, std::optional<double> cutoff) noexcept {
    // No bound lies below 0: a cutoff of 0 or less (or NaN) reaches every length.
    if (!cutoff || !(*cutoff > 0.0) || !fuzz::has_length_bound(kind)) return {};
    const auto reaches = [&](uint64_t m) { return !below_by_lengths(kind, n, m, cutoff); };
    if (!reaches(n)) return {1, 0};
    // The shortest: the first length of [0, n] that reaches.
    uint64_t low = 0;
    uint64_t high = n;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (reaches(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    LengthRange range{low, UINT64_MAX};
    // The longest: the last length that reaches, first bracketed by steps doubling from n (a few for
    // the usual cutoffs), then bisected. Lengths stay exact in f64 up to 2^53, and no text is longer.
    constexpr uint64_t kExactLengths = uint64_t{1} << 53;
    low = n;
    for (uint64_t step = std::max<uint64_t>(n, 1);; step *= 2) {
        if (n >= kExactLengths || step >= kExactLengths - n) return range;
        high = n + step;
        if (!reaches(high)) break;
        low = high;
    }
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        if (reaches(middle)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    range.longest = low;
    return range;
}

bool scores_byte_groups(const PreparedQuery& query, ScorerKind kind) {
    return query.fits_one_word && (kind == ScorerKind::ratio || kind == ScorerKind::qratio);
}

size_t score_byte_ratio_group(const PreparedQuery& query, std::span<const std::span<const uint8_t>> choices,
                              const LengthRange& reach, std::span<GroupScore, kByteGroupSize> scores) {
    const uint64_t n = query.bytes.size();
    // The choices the length test lets through, packed to the front so that no lane idles on a
    // rejected one. Written whether kept or not, then counted: whether a choice is kept follows
    // its length, which no branch predicts.
    std::array<std::span<const uint8_t>, kByteGroupSize> live;
    size_t count = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        const uint64_t m = choices[i].size();
        live[count] = choices[i];
        scores[count].position = i;
        count += reach.contains(m) ? 1 : 0;
    }
    std::array<uint64_t, kByteGroupSize> lcs;
    const std::span<const std::span<const uint8_t>> texts(live.data(), count);
    lcs_lane_groups_u8(query.match_masks.low(), n, texts, lcs);
    for (size_t k = 0; k < count; ++k) scores[k].score = fuzz::ratio_of_lcs(n, live[k].size(), lcs[k]);
    return count;
}

std::optional<double> score_choice(const PreparedQuery& query, ScorerKind kind, const SeqData& choice,
                                   std::optional<double> cutoff) {
    if (query.seq.is_u8() && choice.is_u8()) return score_byte_choice(query, kind, bytes_of(choice), cutoff);
    if (below_by_lengths(kind, query.seq.size(), choice.size(), cutoff)) return std::nullopt;
    switch (kind) {
        case ScorerKind::ratio:
        case ScorerKind::qratio:
            return 100.0 * fuzz::indel_normalized_sim_seq(query.seq, choice, cutoff);
        case ScorerKind::partial_ratio:
            if (query.seq.size() == 0 || choice.size() == 0) return 0.0;
            break;
        default:
            break;
    }
    const fuzz::QueryCache* cache = query.cache ? &*query.cache : nullptr;
    return fuzz_score_of(kind)(query.seq, choice, cutoff, cache);
}

}  // namespace velkarin
