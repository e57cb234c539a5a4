// The join's own BM25 index over the target texts of one ordered pair, and its query.
#include "join/join_text_index.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <absl/strings/string_view.h>

#include "search/dense_rows.hpp"
#include "search/tokenizer.hpp"

namespace velkarin {
namespace {

enum class JoinBm25Variant { Okapi, L, Plus, T };

// Chosen by the exact bytes; every other text, the default included, weighs as Okapi.
JoinBm25Variant variant_of(const std::string& name) {
    if (name == "BM25T") return JoinBm25Variant::T;
    if (name == "BM25L") return JoinBm25Variant::L;
    if (name == "BM25Plus") return JoinBm25Variant::Plus;
    return JoinBm25Variant::Okapi;
}

bool any_text(const JoinArray& array) {
    for (const JoinElement& element : array.elements) {
        if (element.text) return true;
    }
    return false;
}

// Weights first hold the term frequency; the variant's formula replaces them once every
// document length is known.
struct TargetStats {
    std::vector<double> norm;  // dl * b / avgdl + (1 - b)
};

TargetStats count_terms(const JoinArray& target, double b, JoinBm25Index& index) {
    const size_t count = target.elements.size();
    std::vector<uint64_t> lengths(count, 0);
    uint64_t total_length = 0;
    absl::flat_hash_map<absl::string_view, uint32_t> frequencies;
    std::vector<std::string> tokens;
    for (size_t d = 0; d < count; ++d) {
        const auto& text = target.elements[d].text;
        if (!text) continue;
        frequencies.clear();  // its keys view the previous tokens
        tokens = simple_tokens(*text);
        lengths[d] = tokens.size();
        total_length += tokens.size();
        for (const std::string& token : tokens) ++frequencies[token];
        for (const auto& [term, tf] : frequencies) {
            index.terms[term].postings.push_back({static_cast<uint32_t>(d), static_cast<float>(tf)});
        }
    }
    const double average_length = static_cast<double>(total_length) / static_cast<double>(count);
    TargetStats stats;
    stats.norm.resize(count);
    for (size_t d = 0; d < count; ++d) {
        stats.norm[d] = (static_cast<double>(lengths[d]) * b) / average_length + (1.0 - b);
    }
    return stats;
}

double idf_of(size_t documents, size_t df) {
    const double n = static_cast<double>(documents);
    const double f = static_cast<double>(df);
    return std::log(1.0 + (n - f + 0.5) / (f + 0.5));
}

void weigh_classic(JoinBm25Variant variant, double k1, const TargetStats& stats, JoinTerm& term) {
    for (JoinPosting& posting : term.postings) {
        const double tf = posting.weight;
        const double norm = stats.norm[posting.target];
        double w = 0.0;
        switch (variant) {
            case JoinBm25Variant::L: {
                constexpr double delta = 0.5;
                const double c = tf / norm;
                w = (1.0 + k1) * (delta + c) / (delta + (c + k1));
                break;
            }
            case JoinBm25Variant::Plus:
                w = 1.0 + (1.0 + k1) * tf / (norm * k1 + tf);
                break;
            default:
                w = (1.0 + k1) * tf / (norm * k1 + tf);
                break;
        }
        posting.weight = narrow_to_f32(w);
    }
}

// BM25T: a term-specific k chosen so that the mean log-saturation of the term's documents sits at
// the target g; the square of the gap is used as it stands.
void weigh_bm25t(double g, const TargetStats& stats, JoinTerm& term) {
    double log_sum = 0.0;
    for (const JoinPosting& posting : term.postings) {
        const double c = static_cast<double>(posting.weight) / stats.norm[posting.target];
        log_sum += std::log(c + 1.0);
    }
    const double mean = log_sum / static_cast<double>(term.postings.size());
    const double k = (g - mean) * (g - mean);
    for (JoinPosting& posting : term.postings) {
        const double c = static_cast<double>(posting.weight) / stats.norm[posting.target];
        posting.weight = narrow_to_f32(((k + 1.0) * c) / (k + c));
    }
}

double bm25t_target(double k1) {
    if (std::fabs(k1 - 1.0) < std::numeric_limits<double>::epsilon()) return 1.0;
    return std::log(k1) * (k1 / (k1 - 1.0));
}

}  // namespace

std::optional<JoinBm25Index> build_join_text_index(const MultiJoiner& joiner, const JoinArray& source,
                                                   const JoinArray& target) {
    if (!(joiner.text_weight > 0.0 || joiner.sparse_weight > 0.0)) return std::nullopt;
    if (!any_text(source) || !any_text(target)) return std::nullopt;
    // Postings name targets in 32 bits.
    if (target.elements.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("join target array too large");
    }
    JoinBm25Index index;
    const TargetStats stats = count_terms(target, joiner.bm25_b, index);
    const JoinBm25Variant variant = variant_of(joiner.bm25_variant);
    const double g = bm25t_target(joiner.bm25_k1);
    for (auto& [text, term] : index.terms) {
        term.idf = narrow_to_f32(idf_of(target.elements.size(), term.postings.size()));
        if (variant == JoinBm25Variant::T) {
            weigh_bm25t(g, stats, term);
        } else {
            weigh_classic(variant, joiner.bm25_k1, stats, term);
        }
    }
    return index;
}

void accumulate_bm25_postings(const JoinBm25Index& index, std::span<const std::string> query_tokens,
                              Bm25Accumulator& accumulator) {
    for (const std::string& token : query_tokens) {
        const auto found = index.terms.find(token);
        if (found == index.terms.end()) continue;
        const float idf = found->second.idf;
        for (const JoinPosting& posting : found->second.postings) {
            if (!accumulator.marked[posting.target]) {
                accumulator.marked[posting.target] = 1;
                accumulator.touched.push_back(posting.target);
            }
            // f32 multiply, then f32 add: the sum is exact to the float the rows report.
            const float contribution = idf * posting.weight;
            accumulator.sums[posting.target] = accumulator.sums[posting.target] + contribution;
        }
    }
}

}  // namespace velkarin
