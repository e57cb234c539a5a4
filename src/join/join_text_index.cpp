// The join's own BM25 index over the target texts of one ordered pair, and its query.
#include "join/join_text_index.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "bm25/bm25_formulas.hpp"
#include "dense/dense_rows.hpp"
#include "parallel/parts.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {
namespace {

// Chosen by the exact bytes; every other text, the default included, weighs as Okapi.
Bm25Variant variant_of(const std::string& name) {
    if (name == "BM25T") return Bm25Variant::t;
    if (name == "BM25L") return Bm25Variant::l;
    if (name == "BM25Plus") return Bm25Variant::plus;
    return Bm25Variant::okapi;
}

bool any_text(const JoinArray& array) {
    for (const JoinElement& element : array.elements) {
        if (element.text) return true;
    }
    return false;
}

// What the weights are made of, known once every target has been counted.
struct TargetStats {
    std::vector<double> norm;  // per target: its BM25 length factor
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
    out.blocks.resize(parallel::part_count(count, kTargetsPerBlock));
    parallel::for_parts(count, kTargetsPerBlock, 0, [&](size_t first, size_t last) {
        auto& block = out.blocks[first / kTargetsPerBlock];
        for (size_t d = first; d < last; ++d) {
            const auto& text = target.elements[d].text;
            if (!text) continue;
            out.tokens[d] = simple_tokens(*text);
            // Token positions are kept in 32 bits.
            if (out.tokens[d].size() > std::numeric_limits<uint32_t>::max()) {
                throw std::length_error("join target text has too many tokens");
            }
            for (size_t i = 0; i < out.tokens[d].size(); ++i) {
                block[JoinBm25Index::shard_of(out.tokens[d][i])].push_back(
                    {static_cast<uint32_t>(d), static_cast<uint32_t>(i)});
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
    parallel::for_ranges(JoinBm25Index::kShards, 1, [&](size_t begin, size_t end) {
        for (size_t k = begin; k != end; ++k) {
            count_shard_terms(tokens, k, index.shards[k], stats.frequencies[k]);
        }
    });
    uint64_t total_length = 0;
    for (const auto& list : tokens.tokens) total_length += list.size();
    const double average_length = static_cast<double>(total_length) / static_cast<double>(count);
    stats.norm.resize(count);
    for (size_t d = 0; d < count; ++d) {
        stats.norm[d] = bm25_length_factor(b, static_cast<double>(tokens.tokens[d].size()), average_length);
    }
    return stats;
}

// Every variant of the join weighs its terms with the Okapi idf; weights are kept in f32.
void weigh_term(Bm25Variant variant, double k1, double g, size_t documents, const TargetStats& stats,
                const std::vector<uint64_t>& frequencies, JoinTerm& term) {
    term.idf = narrow_to_f32(okapi_idf(static_cast<double>(documents), static_cast<double>(term.postings.size())));
    double term_k1 = 0.0;
    if (variant == Bm25Variant::t) {
        double log_sum = 0.0;
        for (size_t i = 0; i < term.postings.size(); ++i) {
            const double c = bm25_normalised_tf(static_cast<double>(frequencies[i]), stats.norm[term.postings[i].target]);
            log_sum = log_sum + bm25t_log_saturation(c);
        }
        term_k1 = bm25t_term_k1(g, log_sum, static_cast<double>(term.postings.size()));
    }
    const double delta = default_bm25_delta(variant);
    for (size_t i = 0; i < term.postings.size(); ++i) {
        JoinPosting& posting = term.postings[i];
        const double tf = static_cast<double>(frequencies[i]);
        posting.weight = narrow_to_f32(bm25_tf_norm(variant, k1, delta, tf, stats.norm[posting.target], term_k1));
    }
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
    const Bm25Variant variant = variant_of(joiner.bm25_variant);
    const double g = bm25t_target(joiner.bm25_k1);
    parallel::for_ranges(JoinBm25Index::kShards, 1, [&](size_t begin, size_t end) {
        for (size_t k = begin; k != end; ++k) {
            JoinTermShard& shard = index.shards[k];
            for (size_t id = 0; id < shard.terms.size(); ++id) {
                weigh_term(variant, joiner.bm25_k1, g, target.elements.size(), stats, stats.frequencies[k][id],
                           shard.terms[id]);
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
