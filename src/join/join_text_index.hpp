// The join's own BM25 index over the target texts of one ordered pair, and its query.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include "join/join_records.hpp"

namespace velkarin {

struct JoinPosting {
    uint32_t target;
    float weight;  // the term-frequency part of BM25, without the idf
};

struct JoinTerm {
    float idf = 0.0f;
    std::vector<JoinPosting> postings;  // ascending target index, one per target holding the term
};

struct JoinTermShard {
    absl::flat_hash_map<std::string, uint32_t> term_ids;  // term -> its entry in `terms`
    std::vector<JoinTerm> terms;
};

struct JoinBm25Index {
    // Terms are spread over shards by a hash of their text, so that the shards build side by side.
    static constexpr size_t kShards = 32;
    std::array<JoinTermShard, kShards> shards;

    static size_t shard_of(std::string_view term) { return absl::Hash<std::string_view>{}(term) % kShards; }

    const JoinTerm* find(const std::string& term) const {
        const JoinTermShard& shard = shards[shard_of(term)];
        const auto found = shard.term_ids.find(term);
        return found == shard.term_ids.end() ? nullptr : &shard.terms[found->second];
    }
};

// Present when both arrays hold at least one text (an empty text counts) and the text or the
// sparse channel can run.
std::optional<JoinBm25Index> build_join_text_index(const MultiJoiner& joiner, const JoinArray& source,
                                                   const JoinArray& target);

// Per-target BM25 sums of one query. Between queries every entry is 0 and no target is marked.
struct Bm25Accumulator {
    std::vector<float> sums;
    // A target is listed once per query however its contributions add up: a sum back at exactly
    // 0.0 must not list it a second time, or it would be ranked twice.
    std::vector<uint8_t> marked;
    std::vector<uint32_t> touched;

    explicit Bm25Accumulator(size_t targets) : sums(targets, 0.0f), marked(targets, 0) {}

    // Hands each touched target and its sum, in touch order, to `visit`, leaving the accumulator
    // clear for the next query.
    template <class Visit>
    void drain(Visit visit) {
        for (const uint32_t target : touched) {
            visit(target, sums[target]);
            sums[target] = 0.0f;
            marked[target] = 0;
        }
        touched.clear();
    }
};

// Adds idf x weight, in f32, for every posting of every query token (a repeated token each time).
void accumulate_bm25_postings(const JoinBm25Index& index, std::span<const std::string> query_tokens,
                              Bm25Accumulator& accumulator);

}  // namespace velkarin
