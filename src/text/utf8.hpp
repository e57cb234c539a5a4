// Reading UTF-8 text code point by code point, for the search and the fuzzy ratios. Texts that
// come from Python are valid UTF-8; an invalid byte still cannot derail a reader: it decodes as one
// U+FFFD and the reader moves on by one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkarin {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it.
inline char32_t next_code_point(std::string_view text, size_t& pos) noexcept {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        ++pos;
        return kReplacementCharacter;
    }
    if (text.size() - pos < length) {
        ++pos;
        return kReplacementCharacter;
    }
    for (size_t i = 1; i < length; ++i) {
        const uint8_t continuation = byte(pos + i);
        if ((continuation & 0xC0) != 0x80) {
            ++pos;
            return kReplacementCharacter;
        }
        value = (value << 6) | (continuation & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return kReplacementCharacter;
    }
    pos += length;
    return value;
}

inline bool is_ascii_text(std::string_view text) noexcept {
    uint8_t any = 0;
    for (const char c : text) any |= static_cast<uint8_t>(c);
    return any < 0x80;
}

inline std::vector<uint32_t> decode_code_points(std::string_view text) {
    std::vector<uint32_t> code_points;
    code_points.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) code_points.push_back(next_code_point(text, pos));
    return code_points;
}

}  // namespace velkarin
