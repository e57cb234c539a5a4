// American Soundex codes of UTF-8 text, and how many positions two codes share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkarin {

inline constexpr size_t kSoundexLength = 4;

// Digit of each letter A..Z: labials 1, gutturals and sibilants 2, dentals 3, L 4, nasals 5, R 6;
// vowels, Y, H and W 0.
inline constexpr std::string_view kSoundexDigits = "01230120022455012623010202";

// Every byte of a multi-byte UTF-8 sequence is at least 0x80, so a byte-wise test for ASCII
// letters skips non-ASCII characters whole.
inline std::string soundex_code(std::string_view utf8) {
    auto upper_letter = [](unsigned char c) -> char {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
        return 0;
    };

    std::string code;
    code.reserve(kSoundexLength);
    char previous = 0;
    for (const char byte : utf8) {
        const char letter = upper_letter(static_cast<unsigned char>(byte));
        if (letter == 0) continue;
        const char digit = kSoundexDigits[static_cast<size_t>(letter - 'A')];
        if (code.empty()) {
            code.push_back(letter);
            previous = digit;
            continue;
        }
        if (code.size() == kSoundexLength) break;
        if (digit == '0') {
            // H and W are transparent; the vowels and Y let the same digit be written again.
            if (letter != 'H' && letter != 'W') previous = '0';
            continue;
        }
        if (digit == previous) continue;
        code.push_back(digit);
        previous = digit;
    }
    if (code.empty()) return std::string(kSoundexLength, '0');
    code.resize(kSoundexLength, '0');
    return code;
}

// Positions at which two codes agree and differ, over the shorter code (always four).
struct SoundexComparison {
    uint64_t agreements = 0;
    uint64_t differences = 0;
};

inline SoundexComparison soundex_compare(std::string_view s1, std::string_view s2) {
    const std::string a = soundex_code(s1);
    const std::string b = soundex_code(s2);
    const size_t shared = std::min(a.size(), b.size());
    SoundexComparison compared;
    for (size_t i = 0; i < shared; ++i) {
        if (a[i] == b[i]) ++compared.agreements;
        else ++compared.differences;
    }
    return compared;
}

// (agreements * 0.25, agreements): 0.25 is one over the code length.
struct SoundexMatch {
    double fraction = 0.0;
    uint64_t agreements = 0;
};

inline SoundexMatch soundex_match_fraction(std::string_view s1, std::string_view s2) {
    const uint64_t agreements = soundex_compare(s1, s2).agreements;
    return {static_cast<double>(agreements) * 0.25, agreements};
}

}  // namespace velkarin
