// The join's own BM25 index over the target texts of one ordered pair, and its query.
#include "join/join_text_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "dense/dense_rows.hpp"
#include "text/tokenizer.hpp"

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
    std::vector<double> norm;  // per target: dl * b / avgdl + (1 - b)
    // Per shard, per term, beside its postings: tf.
    std::array<std::vector<std::vector<uint64_t>>, JoinBm25Index::kShards> frequencies;
};

// A token of a target: the target and the token's position in its list.
struct TokenRef {
    uint32_t target;
    uint32_t position;
};

constexpr size_t kTargetsPerBlock = 256;

struct TargetTokens {
    std::vector<std::vector<std::string>> tokens;
    // Per block of targets, per shard: the block's tokens whose terms fall in the shard, in
    // target order, so that each shard reads only its own tokens.
    std::vector<std::array<std::vector<TokenRef>, JoinBm25Index::kShards>> blocks;
};

// Tokenizing and hashing are most of the build and independent per target: they run on the pool.
TargetTokens tokenize_targets(const JoinArray& target) {
    const size_t count = target.elements.size();
    TargetTokens out;
    out.tokens.resize(count);
    out.blocks.resize((count + kTargetsPerBlock - 1) / kTargetsPerBlock);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, out.blocks.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t block = range.begin(); block != range.end(); ++block) {
            const size_t end = std::min(count, (block + 1) * kTargetsPerBlock);
            for (size_t d = block * kTargetsPerBlock; d < end; ++d) {
                const auto& text = target.elements[d].text;
                if (!text) continue;
                out.tokens[d] = simple_tokens(*text);
                // Token positions are kept in 32 bits.
                if (out.tokens[d].size() > std::numeric_limits<uint32_t>::max()) {
                    throw std::length_error("join target text has too many tokens");
                }
                for (size_t i = 0; i < out.tokens[d].size(); ++i) {
                    out.blocks[block][JoinBm25Index::shard_of(out.tokens[d][i])].push_back(
                        {static_cast<uint32_t>(d), static_cast<uint32_t>(i)});
                }
            }
        }
    });
    return out;
}

// One shard's terms and postings from the targets in index order, so a term's current target,
// when it has one, is the last entry of its postings: its term frequency is counted in place.
void count_shard_terms(const TargetTokens& tokens, size_t shard_index, JoinTermShard& shard,
                       std::vector<std::vector<uint64_t>>& frequencies) {
    std::vector<uint32_t> last_target;
    for (const auto& block : tokens.blocks) {
        for (const TokenRef ref : block[shard_index]) {
            const uint32_t target_index = ref.target;
            const std::string& token = tokens.tokens[target_index][ref.position];
            const auto [entry, inserted] = shard.term_ids.try_emplace(token, static_cast<uint32_t>(shard.terms.size()));
            const uint32_t id = entry->second;
            if (inserted) {
                shard.terms.emplace_back();
                frequencies.emplace_back();
                last_target.push_back(target_index);
            } else if (last_target[id] == target_index) {
                ++frequencies[id].back();
                continue;
            }
            last_target[id] = target_index;
            shard.terms[id].postings.push_back({target_index, 0.0f});
            frequencies[id].push_back(1);
        }
    }
}

TargetStats count_terms(const JoinArray& target, double b, JoinBm25Index& index) {
    const size_t count = target.elements.size();
    const TargetTokens tokens = tokenize_targets(target);
    TargetStats stats;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, JoinBm25Index::kShards, 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) {
            count_shard_terms(tokens, k, index.shards[k], stats.frequencies[k]);
        }
    });
    uint64_t total_length = 0;
    for (const auto& list : tokens.tokens) total_length += list.size();
    const double average_length = static_cast<double>(total_length) / static_cast<double>(count);
    stats.norm.resize(count);
    for (size_t d = 0; d < count; ++d) {
        stats.norm[d] = (static_cast<double>(tokens.tokens[d].size()) * b) / average_length + (1.0 - b);
    }
    return stats;
}

double idf_of(size_t documents, size_t df) {
    const double n = static_cast<double>(documents);
    const double f = static_cast<double>(df);
    return std::log(1.0 + (n - f + 0.5) / (f + 0.5));
}

void weigh_classic(JoinBm25Variant variant, double k1, const TargetStats& stats, const std::vector<uint64_t>& frequencies,
                   JoinTerm& term) {
    for (size_t i = 0; i < term.postings.size(); ++i) {
        JoinPosting& posting = term.postings[i];
        const double tf = static_cast<double>(frequencies[i]);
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
void weigh_bm25t(double g, const TargetStats& stats, const std::vector<uint64_t>& frequencies, JoinTerm& term) {
    auto saturation = [&](size_t i) {
        return static_cast<double>(frequencies[i]) / stats.norm[term.postings[i].target];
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
    tbb::parallel_for(tbb::blocked_range<size_t>(0, JoinBm25Index::kShards, 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) {
            JoinTermShard& shard = index.shards[k];
            for (size_t id = 0; id < shard.terms.size(); ++id) {
                JoinTerm& term = shard.terms[id];
                const std::vector<uint64_t>& frequencies = stats.frequencies[k][id];
                term.idf = narrow_to_f32(idf_of(target.elements.size(), term.postings.size()));
                if (variant == JoinBm25Variant::T) {
                    weigh_bm25t(g, stats, frequencies, term);
                } else {
                    weigh_classic(variant, joiner.bm25_k1, stats, frequencies, term);
                }
            }
        }
    });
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
