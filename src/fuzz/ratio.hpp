// The normalized Indel similarity every fuzzy ratio rests on, its cutoff bound, and its text form.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/common.hpp"
#include "kernels/indel.hpp"
#include "kernels/seq_data.hpp"
#include "text/utf8.hpp"

namespace velkarin::fuzz {

// The Indel bound for a cutoff c on the 0-100 scale and K = n + m elements. floor((1 - c/100) K)
// can fall one short of the distance of a pair whose score equals c, so the bound is one above it
// and the comparison on the exact score decides; c above 100 counts as 100. A NaN cutoff gives 0,
// which keeps identical inputs only. No cutoff, no bound.
// Inline: the batch functions ask for it once per choice.
inline std::optional<uint64_t> cutoff_bound(std::optional<double> cutoff, uint64_t total) {
    if (!cutoff) return std::nullopt;
    if (std::isnan(*cutoff)) return 0;
    const double c = *cutoff > 100.0 ? 100.0 : *cutoff;
    return saturating_add(saturating_bound((1.0 - c / 100.0) * static_cast<double>(total)), 1);
}

// The ratio of two inputs of n and m elements (n + m > 0) from their LCS.
inline double ratio_of_lcs(uint64_t n, uint64_t m, uint64_t lcs) noexcept {
    return 100.0 * indel_similarity_of_lcs(n, m, lcs);
}

// 1 - d/(n + m), 1.0 for two empty inputs, +0.0 when the distance exceeds the cutoff's bound.
double indel_normalized_sim_seq(const SeqData& a, const SeqData& b, std::optional<double> cutoff);

// 100 x the similarity of two UTF-8 texts over their code points (bytes when both are ASCII).
double ratio_str(std::string_view a, std::string_view b);

// The same with a cutoff that only prunes: a pair below it may come back as 0.
double bounded_ratio_str(std::string_view a, std::string_view b, double cutoff);

// The UTF-8 text of a converted input, borrowed when it is ASCII bytes. A `U64` sequence is empty.
class Text {
public:
    explicit Text(const SeqData& seq);
    std::string_view view() const noexcept { return borrowed_ ? *borrowed_ : std::string_view(owned_); }

private:
    std::optional<std::string_view> borrowed_;
    std::string owned_;
};

// The cutoff rule of every score: below a present cutoff the score is 0.0; a NaN cutoff keeps it.
inline double apply_cutoff(double score, std::optional<double> cutoff) noexcept {
    return cutoff && score < *cutoff ? 0.0 : score;
}

}  // namespace velkarin::fuzz
