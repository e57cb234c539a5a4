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
        for (const uint8_t c : text) ++byte_histogram[c];
        fits_one_word = !text.empty() && text.size() <= 64;
        if (fits_one_word) {
            for (size_t i = 0; i < text.size(); ++i) match_masks.insert(text[i], i);
        }
    }
    if (kind_reads_cache(kind)) cache.emplace(fuzz::Text(seq).view());
}

uint64_t histogram_distance(const std::array<uint32_t, 256>& query_counts, std::span<const uint8_t> choice) {
    std::array<uint32_t, 256> counts{};
    for (const uint8_t c : choice) ++counts[c];
    uint64_t distance = 0;
    for (size_t v = 0; v < 256; ++v) {
        const uint32_t q = query_counts[v];
        distance += q > counts[v] ? q - counts[v] : counts[v] - q;
    }
    return distance;
}

}  // namespace velkarin
