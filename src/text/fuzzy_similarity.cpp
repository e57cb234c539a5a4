// Indel similarity of raw texts in code points.
#include "text/fuzzy_similarity.hpp"

#include <span>

#include "kernels/indel.hpp"
#include "text/utf8.hpp"

namespace velkarin {
namespace {

template <class CharT>
double similarity_of(std::span<const CharT> a, std::span<const CharT> b) {
    const uint64_t total = uint64_t{a.size()} + b.size();
    if (total == 0) return 1.0;
    const uint64_t distance = indel_dist(a, b);
    return 1.0 - static_cast<double>(distance) / static_cast<double>(total);
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

FuzzyQuery::FuzzyQuery(std::string_view text)
    : text_(text), ascii_(is_ascii_text(text)), code_points_(decode_code_points(text)) {}

double indel_normalized_sim_str(const FuzzyQuery& query, std::string_view other) {
    if (query.is_ascii() && is_ascii_text(other)) return similarity_of(bytes_of(query.text()), bytes_of(other));
    const std::vector<uint32_t> decoded = decode_code_points(other);
    return similarity_of(std::span<const uint32_t>(query.code_points()), std::span<const uint32_t>(decoded));
}

}  // namespace velkarin
