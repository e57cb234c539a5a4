// Which code points belong to a word: ASCII letters and digits, and above U+00A9 the alphabetic
// characters and the numbers of categories Nd, Nl and No. Shared by `default_process` and the
// plain tokenizer.
#pragma once

#include <unicode/uchar.h>

#include <cstdint>

namespace velkarin {

inline bool is_ascii_alnum(uint32_t c) noexcept { return (c - '0' < 10u) || ((c | 0x20u) - 'a' < 26u); }

inline bool is_word_code_point(UChar32 c) noexcept {
    if (c < 0x80) return is_ascii_alnum(static_cast<uint32_t>(c));
    // Nothing from U+0080 to U+00A9 qualifies; the Alphabetic table starts to matter at U+00AA and
    // the number categories at U+00B2 (superscript two).
    if (c < 0xAA) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    if (c < 0xB2) return false;
    const int8_t category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace velkarin
