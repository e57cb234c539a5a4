// The ten fuzzy scores of two converted inputs, on the 0-100 scale, each with its cutoff rule.
#include "fuzz/scores.hpp"

#include <algorithm>
#include <cmath>

#include "fuzz/partial_ratio.hpp"
#include "fuzz/ratio.hpp"
#include "fuzz/token_ratios.hpp"
#include "fuzz/weighted_ratio_weights.hpp"

namespace velkarin::fuzz {

double ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache*) {
    return apply_cutoff(100.0 * indel_normalized_sim_seq(a, b, cutoff), cutoff);
}

double qratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache) {
    if (a.size() == 0 || b.size() == 0) return 0.0;
    return ratio_score(a, b, cutoff, cache);
}

double partial_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache*) {
    return apply_cutoff(partial_ratio_seq(a, b), cutoff);
}

double token_sort_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache) {
    return apply_cutoff(token_sort_ratio_text(Text(a).view(), Text(b).view(), cache), cutoff);
}

double token_set_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache) {
    return apply_cutoff(token_set_ratio_text(Text(a).view(), Text(b).view(), cache), cutoff);
}

double token_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache) {
    // A NaN cutoff keeps every score, so it must not prune either.
    const double pruning = cutoff && !std::isnan(*cutoff) ? *cutoff : 0.0;
    const TokenRatioPair pair = token_ratio_pair(Text(a).view(), Text(b).view(), pruning, cache);
    const double best = pair.set > pair.sort || std::isnan(pair.sort) ? pair.set : pair.sort;
    return apply_cutoff(best, cutoff);
}

double partial_token_sort_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                      const QueryCache* cache) {
    return apply_cutoff(partial_token_sort_ratio_text(Text(a).view(), Text(b).view(), cache), cutoff);
}

double partial_token_set_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                     const QueryCache*) {
    return apply_cutoff(partial_token_set_ratio_str(Text(a).view(), Text(b).view()), cutoff);
}

double partial_token_ratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff,
                                 const QueryCache* cache) {
    return apply_cutoff(partial_token_ratio_text(Text(a).view(), Text(b).view(), cache), cutoff);
}

namespace {

// The larger of two values, a NaN one counting as the other.
double larger(double x, double y) { return std::isnan(x) || y > x ? y : x; }

// A component's cutoff comes from the best score so far divided by its weights, and rounding can
// lift it a hair above a component that would reach the caller's cutoff exactly once weighted
// back. It only prunes, so it is lowered by far more than that rounding.
double pruning_cutoff(double x) { return x - std::abs(x) * 1e-12; }

}  // namespace

// Generic sequences have no words: their token components would compare two empty texts and
// score 100 for any pair, so only the ratio and the partial ratio describe them.
double wratio_score(const SeqData& a, const SeqData& b, std::optional<double> cutoff, const QueryCache* cache) {
    const uint64_t n = a.size();
    const uint64_t m = b.size();
    if (n == 0 || m == 0) return 0.0;
    const double c0 = cutoff ? *cutoff : 0.0;
    const double r = 100.0 * indel_normalized_sim_seq(a, b, cutoff);
    if (r == 100.0) return 100.0;
    const bool has_words = !a.is_u64() && !b.is_u64();
    const double lr = length_ratio(n, m);

    if (lr < kPartialLengthRatio) {
        // A weighted token score is at most kTokenWeight x 100: nothing can then reach a cutoff above
        // that and r.
        if (c0 > kTokenWeight * 100.0 && c0 > r) return 0.0;
        double best = r;
        if (has_words) {
            const TokenRatioPair pair = token_ratio_pair(Text(a).view(), Text(b).view(), pruning_cutoff(larger(r, c0) / kTokenWeight), cache);
            const double h = pair.set > pair.sort ? pair.set : pair.sort;
            if (h > 0.0 && kTokenWeight * h > r) best = kTokenWeight * h;
        }
        return apply_cutoff(best, cutoff);
    }

    const double scale = partial_scale(lr);
    const double p = partial_ratio_seq(a, b);
    const double r2 = scale * p > r ? scale * p : r;
    if (r2 == 100.0) return 100.0;
    double best = r2;
    if (has_words) {
        const double token_cutoff = pruning_cutoff(larger(r2, larger(r, c0) / scale) / kTokenWeight);
        const double h = partial_token_ratio_str(Text(a).view(), Text(b).view(), token_cutoff, cache);
        if (scale * (kTokenWeight * h) > r2) best = scale * (kTokenWeight * h);
    }
    return apply_cutoff(best, cutoff);
}

}  // namespace velkarin::fuzz
