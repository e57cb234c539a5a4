// The UTF-8 text of a converted argument, and the elements of a well-formed UTF-8 text.
#include "text/seq_text.hpp"

#include "text/utf8.hpp"

namespace velkarin {
namespace {

// Bytes read as UTF-8 with every maximal ill-formed subpart replaced by U+FFFD: the text Python's
// `bytes.decode("utf-8", "replace")` gives, which the word-based fuzzy scores of a `bytes` input
// must split and compare (b"\xE2\x82" is one U+FFFD there, not two). Of the two UTF-8 readers,
// only this repair meets bytes from the caller; `next_code_point` in text/utf8.hpp, which reads one
// U+FFFD per bad byte, sees its output and other well-formed text.
std::string repair_utf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        size_t need = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) need = 1;
        else if (lead == 0xE0) need = 2, low = 0xA0;
        else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
        else if (lead == 0xED) need = 2, high = 0x9F;
        else if (lead >= 0xEE && lead <= 0xEF) need = 2;
        else if (lead == 0xF0) need = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
        else if (lead == 0xF4) need = 3, high = 0x8F;
        size_t taken = 1;
        bool complete = need > 0;
        for (size_t k = 0; k < need; ++k) {
            const size_t at = i + taken;
            const uint8_t lo = k == 0 ? low : 0x80;
            const uint8_t hi = k == 0 ? high : 0xBF;
            if (at >= bytes.size() || bytes[at] < lo || bytes[at] > hi) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), taken);
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += taken;
    }
    return out;
}

}  // namespace

std::string seq_data_to_string(const SeqData& seq) {
    if (seq.is_u64()) return {};
    return seq.visit([](auto elements) {
        using CharT = typename decltype(elements)::value_type;
        if constexpr (std::is_same_v<CharT, uint8_t>) {
            if (is_ascii(elements)) return std::string(elements.begin(), elements.end());
            return repair_utf8(elements);
        } else {
            std::string out;
            out.reserve(elements.size());
            for (const auto code : elements) {
                const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
                if (!surrogate && code <= 0x10FFFF) append_utf8(out, static_cast<uint32_t>(code));
            }
            return out;
        }
    });
}

SeqData seq_data_of_utf8(std::string_view text) {
    if (is_ascii_text(text)) return SeqData(SeqData::U8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return SeqData(decode_code_points(text));
}

}  // namespace velkarin
