// The scoring data of one batch query, built once and shared read-only by every choice's score.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "batch/scorer_kind.hpp"
#include "fuzz/query_cache.hpp"
#include "kernels/match_vectors.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// The longest query, in words of 64 bytes, whose match masks are kept for the ratio kinds: up to
// there a scan of a short choice over them costs less than the histogram's test, and a longer
// query's choices are best scanned with the choice as the pattern, as a pair call does.
inline constexpr size_t kCachedMaskWords = 3;

struct PreparedQuery {
    // The query's bytes (borrowed: the caller holds the object), or its code points when it is a
    // `str` with a non-ASCII character.
    SeqData seq;
    // The same bytes as a span, empty unless `seq` is bytes.
    std::span<const uint8_t> bytes;
    // Byte counts and one-word match masks of a byte query of 1 to 64 bytes, for the inline ratio.
    std::array<uint32_t, 256> byte_histogram{};
    bool fits_one_word = false;
    MatchVectorTable<uint8_t> match_masks;
    // The match masks of a byte query of 65 bytes to kCachedMaskWords words, for the ratio kinds.
    std::optional<BlockMatchVectorTable<uint8_t>> block_masks;
    // The token data, for the kinds that read it.
    std::optional<fuzz::QueryCache> cache;

    PreparedQuery(SeqData query, ScorerKind kind);
};

// How far two byte strings' histograms lie apart (the query given by its counts and length): a
// lower bound of their Indel distance.
uint64_t histogram_distance(const std::array<uint32_t, 256>& query_counts, uint64_t query_size,
                            std::span<const uint8_t> choice);

// The bytes of a `U8` sequence; empty for the other widths.
std::span<const uint8_t> bytes_of(const SeqData& seq);

}  // namespace velkarin
