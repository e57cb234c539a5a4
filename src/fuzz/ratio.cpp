// The normalized Indel similarity every fuzzy ratio rests on, its cutoff bound, and its text form.
#include "fuzz/ratio.hpp"

#include <cmath>
#include <span>

#include "kernels/common.hpp"
#include "kernels/indel.hpp"
#include "text/seq_text.hpp"

namespace velkarin::fuzz {

double indel_normalized_sim_seq(const SeqData& a, const SeqData& b, std::optional<double> cutoff) {
    // The bound is derived once from both lengths, before the element types are dispatched;
    // widening the first size to uint64_t keeps the sum from overflowing a narrower size type.
    const std::optional<uint64_t> bound = cutoff_bound(cutoff, uint64_t{a.size()} + b.size());
    return visit_widened(a, b, [&](auto first, auto second) { return indel_normalized_sim(first, second, bound); });
}

namespace {

SeqData bytes_of(std::string_view text) {
    // The chars are reinterpreted as unsigned bytes in place, without decoding.
    return SeqData(SeqData::U8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

double text_similarity(std::string_view a, std::string_view b, std::optional<double> cutoff) {
    // Both ASCII means bytes equal code points, so lengths and distance already count characters;
    // otherwise both are decoded, so "é" against "e" is one element against one rather than two
    // bytes against one.
    if (is_ascii_text(a) && is_ascii_text(b)) return 100.0 * indel_normalized_sim_seq(bytes_of(a), bytes_of(b), cutoff);
    const SeqData wide_a(decode_code_points(a));
    const SeqData wide_b(decode_code_points(b));
    return 100.0 * indel_normalized_sim_seq(wide_a, wide_b, cutoff);
}

}  // namespace

double ratio_str(std::string_view a, std::string_view b) { return text_similarity(a, b, std::nullopt); }

double bounded_ratio_str(std::string_view a, std::string_view b, double cutoff) {
    return text_similarity(a, b, cutoff);
}

// Only an all-ASCII U8 sequence is borrowed; every other sequence is rendered into owned_ by
// seq_data_to_string.
Text::Text(const SeqData& seq) {
    if (seq.is_u8()) {
        bool ascii = true;
        std::string_view bytes;
        seq.visit([&](auto elements) {
            // visit instantiates the lambda for each element width, so only the one-byte
            // instantiation may build a char view of the elements.
            if constexpr (sizeof(typename decltype(elements)::value_type) == 1) {
                bytes = std::string_view(reinterpret_cast<const char*>(elements.data()), elements.size());
                ascii = is_ascii(elements);
            }
        });
        if (ascii) {
            // The view points into seq's own elements, so this Text is only usable while seq is
            // alive.
            borrowed_ = bytes;
            return;
        }
    }
    owned_ = seq_data_to_string(seq);
}

}  // namespace velkarin::fuzz
