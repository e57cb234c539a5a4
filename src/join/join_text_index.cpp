// The join's own BM25 index over the target texts of one ordered pair, and its query.
#include "join/join_text_index.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

// What the weights are made of, known once every target has been counted.
struct TargetStats {
    std::vector<double> norm;                          // per target: dl * b / avgdl + (1 - b)
    std::vector<std::vector<uint64_t>> frequencies;    // per term, beside its postings: tf
};

// Tokenizing is most of the build and independent per target: it runs on the pool.
std::vector<std::vector<std::string>> tokenize_targets(const JoinArray& target) {
    std::vector<std::vector<std::string>> tokens(target.elements.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tokens.size(), 256), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t d = range.begin(); d != range.end(); ++d) {
            const auto& text = target.elements[d].text;
            if (text) tokens[d] = simple_tokens(*text);
        }
    });
    return tokens;
}

TargetStats count_terms(const JoinArray& target, double b, JoinBm25Index& index) {
    const size_t count = target.elements.size();
    const std::vector<std::vector<std::string>> tokens = tokenize_targets(target);
    uint64_t total_length = 0;
    TargetStats stats;
    // Targets are walked in index order, so a term's current target, when it has one, is the
    // last entry of its postings: its term frequency is counted in place.
    std::vector<uint32_t> last_target;
    for (size_t d = 0; d < count; ++d) {
        const auto target_index = static_cast<uint32_t>(d);
        total_length += tokens[d].size();
        for (const std::string& token : tokens[d]) {
            const auto [entry, inserted] = index.term_ids.try_emplace(token, static_cast<uint32_t>(index.terms.size()));
            const uint32_t id = entry->second;
            if (inserted) {
                index.terms.emplace_back();
                stats.frequencies.emplace_back();
                last_target.push_back(target_index);
            } else if (last_target[id] == target_index) {
                ++stats.frequencies[id].back();
                continue;
            }
            last_target[id] = target_index;
            index.terms[id].postings.push_back({target_index, 0.0f});
            stats.frequencies[id].push_back(1);
        }
    }
    const double average_length = static_cast<double>(total_length) / static_cast<double>(count);
    stats.norm.resize(count);
    for (size_t d = 0; d < count; ++d) {
        stats.norm[d] = (static_cast<double>(tokens[d].size()) * b) / average_length + (1.0 - b);
    }
    return stats;
}

double idf_of(size_t documents, size_t df) {
    const double n = static_cast<double>(documents);
    const double f = static_cast<double>(df);
    return std::log(1.0 + (n - f + 0.5) / (f + 0.5));
}

void weigh_classic(JoinBm25Variant variant, double k1, const TargetStats& stats, uint32_t id, JoinTerm& term) {
    for (size_t i = 0; i < term.postings.size(); ++i) {
        JoinPosting& posting = term.postings[i];
        const double tf = static_cast<double>(stats.frequencies[id][i]);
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
void weigh_bm25t(double g, const TargetStats& stats, uint32_t id, JoinTerm& term) {
    auto saturation = [&](size_t i) {
        return static_cast<double>(stats.frequencies[id][i]) / stats.norm[term.postings[i].target];
    };
    double log_sum = 0.0;
    for (size_t i = 0; i < term.postings.size(); ++i) log_sum += std::log(saturation(i) + 1.0);
    const double mean = log_sum / static_cast<double>(term.postings.size());
    const double k = (g - mean) * (g - mean);
    for (size_t i = 0; i < term.postings.size(); ++i) {
        const double c = saturation(i);
        term.postings[i].weight = narrow_to_f32(((k + 1.0) * c) / (k + c));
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
    for (uint32_t id = 0; id < index.terms.size(); ++id) {
        JoinTerm& term = index.terms[id];
        term.idf = narrow_to_f32(idf_of(target.elements.size(), term.postings.size()));
        if (variant == JoinBm25Variant::T) {
            weigh_bm25t(g, stats, id, term);
        } else {
            weigh_classic(variant, joiner.bm25_k1, stats, id, term);
        }
    }
    return index;
}

void accumulate_bm25_postings(const JoinBm25Index& index, std::span<const std::string> query_tokens,
                              Bm25Accumulator& accumulator) {
    for (const std::string& token : query_tokens) {
        const JoinTerm* term = index.find(token);
        if (term == nullptr) continue;
        const float idf = term->idf;
        for (const JoinPosting& posting : term->postings) {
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
