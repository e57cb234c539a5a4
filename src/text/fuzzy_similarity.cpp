// Indel similarity of raw texts in code points.
#include "text/fuzzy_similarity.hpp"

#include "kernels/match_vectors.hpp"

namespace velkarin {
namespace {

// The 64-byte cap keeps the query within the single 64-bit word of each of the 256 masks.
std::optional<std::array<uint64_t, 256>> lane_masks_of(std::string_view text, bool ascii) {
    if (!ascii || text.empty() || text.size() > 64) return std::nullopt;
    return MatchVectorTable<uint8_t>(fuzzy_similarity_detail::bytes_of(text)).low();
}

}  // namespace

// Members initialise in declaration order, so ascii_ is set before lane_masks_ reads it;
// reordering the fields would break that.
FuzzyQuery::FuzzyQuery(std::string_view text)
    : text_(text),
      ascii_(is_ascii_text(text)),
      code_points_(decode_code_points(text)),
      lane_masks_(lane_masks_of(text, ascii_)) {}

double indel_normalized_sim_str(const FuzzyQuery& query, std::string_view other) {
    using fuzzy_similarity_detail::bytes_of;
    // For all-ASCII pairs each byte is one code point, so comparing bytes gives the same value.
    // Otherwise the other text is decoded on every call, while the query's code points are reused.
    if (query.is_ascii() && is_ascii_text(other)) return indel_normalized_sim(bytes_of(query.text()), bytes_of(other));
    const std::vector<uint32_t> decoded = decode_code_points(other);
    return indel_normalized_sim(std::span<const uint32_t>(query.code_points()), std::span<const uint32_t>(decoded));
}

}  // namespace velkarin
