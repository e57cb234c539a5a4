// UTF-8 text: reading it code point by code point, writing a code point, and the ASCII test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace velkarin {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed byte decodes as one
// U+FFFD and `pos` moves on by that one byte. Nothing outside sees this policy: every text read here
// is well-formed already (a `str` is the interpreter's UTF-8 or UTF-8 we wrote from its code points, a
// lone surrogate refused when it was converted; our own outputs, `default_process` and lowercased
// tokens, are written well-formed; `bytes` for the word-based scores are first repaired by
// `seq_data_to_string`, one U+FFFD per maximal ill-formed part, in text/seq_text.cpp). It only has to be cheap and unable to derail a
// reader: it never reads past the end and always moves on.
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

// True when no byte has its top bit set.
inline bool is_ascii(std::span<const uint8_t> bytes) noexcept {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
#if defined(__AVX2__)
    for (; n >= 32; p += 32, n -= 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (_mm256_movemask_epi8(block) != 0) return false;
    }
#endif
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; n > 0; ++p, --n) {
        if (*p & 0x80) return false;
    }
    return true;
}

inline bool is_ascii_text(std::string_view text) noexcept {
    return is_ascii(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Appends the UTF-8 form of a code point below 0x110000.
inline void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

inline std::vector<uint32_t> decode_code_points(std::string_view text) {
    std::vector<uint32_t> code_points;
    code_points.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) code_points.push_back(next_code_point(text, pos));
    return code_points;
}

}  // namespace velkarin
