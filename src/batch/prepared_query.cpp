// The scoring data of one batch query, built once and shared read-only by every choice's score.
#include "batch/prepared_query.hpp"

#include "fuzz/ratio.hpp"

namespace velkarin {

std::span<const uint8_t> bytes_of(const SeqData& seq) {
    std::span<const uint8_t> bytes;
    seq.visit([&](auto elements) {
        if constexpr (sizeof(typename decltype(elements)::value_type) == 1) bytes = elements;
    });
    return bytes;
}

PreparedQuery::PreparedQuery(SeqData query, ScorerKind kind) : seq(std::move(query)) {
    if (seq.is_u8()) {
        const std::span<const uint8_t> text = bytes_of(seq);
        bytes = text;
        for (const uint8_t c : text) ++byte_histogram[c];
        fits_one_word = !text.empty() && text.size() <= 64;
        if (fits_one_word) {
            for (size_t i = 0; i < text.size(); ++i) match_masks.insert(text[i], i);
        } else if (text.size() <= kCachedMaskWords * 64 && (kind == ScorerKind::ratio || kind == ScorerKind::qratio)) {
            block_masks.emplace(text);
        }
    }
    if (kind_reads_cache(kind)) cache.emplace(fuzz::Text(seq).view());
}

uint64_t histogram_distance(const std::array<uint32_t, 256>& query_counts, uint64_t query_size,
                            std::span<const uint8_t> choice) {
    // sum |q_v - c_v| = n + m - 2 sum min(q_v, c_v), and the sum of minima counts, along the
    // choice, the occurrences of each byte up to the query's count of it. Only the counters of
    // the choice's own bytes are cleared and read, so the cost follows the choice's length rather
    // than the 256 byte values.
    std::array<uint64_t, 256> seen;
    for (const uint8_t c : choice) seen[c] = 0;
    uint64_t shared = 0;
    for (const uint8_t c : choice) {
        shared += seen[c] < query_counts[c] ? 1 : 0;
        ++seen[c];
    }
    return query_size + choice.size() - 2 * shared;
}

}  // namespace velkarin
