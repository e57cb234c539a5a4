// Indel similarity of raw texts in code points.
#include "text/fuzzy_similarity.hpp"

#include <span>

#include "kernels/indel.hpp"
#include "text/utf8.hpp"

namespace velkarin {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

FuzzyQuery::FuzzyQuery(std::string_view text)
    : text_(text), ascii_(is_ascii_text(text)), code_points_(decode_code_points(text)) {}

double indel_normalized_sim_str(const FuzzyQuery& query, std::string_view other) {
    if (query.is_ascii() && is_ascii_text(other)) return indel_normalized_sim(bytes_of(query.text()), bytes_of(other));
    const std::vector<uint32_t> decoded = decode_code_points(other);
    return indel_normalized_sim(std::span<const uint32_t>(query.code_points()), std::span<const uint32_t>(decoded));
}

}  // namespace velkarin
