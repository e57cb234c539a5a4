// Words of a text for the token-based ratios.
#include "fuzz/tokens.hpp"

#include <algorithm>

namespace velkarin::fuzz {

// Requires pos < text.size(). Each multi-byte case checks the bytes left first, so a sequence cut
// off at the end of the text yields 0.
size_t white_space_length(std::string_view text, size_t pos) noexcept {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const size_t left = text.size() - pos;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return (lead >= 0x09 && lead <= 0x0D) || lead == 0x20 ? 1 : 0;
    if (lead == 0xC2 && left >= 2) {
        // U+0085, U+00A0
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    }
    // Every remaining white-space character takes three bytes; a 0xC2 lead with under two bytes
    // left also ends here with 0.
    if (left < 3) return 0;
    if (lead == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
    if (lead == 0xE2) {
        if (byte(1) == 0x80) {
            // U+2000..U+200A, U+2028, U+2029, U+202F
            const unsigned char last = byte(2);
            return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
        }
        return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;  // U+205F
    }
    if (lead == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
    return 0;
}

// Steps one byte at a time. Continuation bytes never equal a lead byte tested by
// white_space_length, so a multi-byte character is never split. For "  a\tbc " the tokens are "a"
// and "bc".
TokenList split_tokens(std::string_view text) {
    TokenList tokens;
    size_t start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t space = white_space_length(text, pos);
        if (space == 0) {
            ++pos;
            continue;
        }
        // A run of several white-space characters pushes nothing, since start was already moved
        // past the previous one.
        if (pos > start) tokens.push_back(text.substr(start, pos - start));
        pos += space;
        start = pos;
    }
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
    return tokens;
}

void sort_tokens(TokenList& tokens) {
    // Insertion sort for short lists, std::sort above 20. Equal tokens hold equal bytes, so the
    // joined text is the same either way.
    if (tokens.size() > 20) {
        std::sort(tokens.begin(), tokens.end());
        return;
    }
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view moving = tokens[i];
        size_t j = i;
        for (; j > 0 && moving < tokens[j - 1]; --j) tokens[j] = tokens[j - 1];
        tokens[j] = moving;
    }
}

// std::unique drops only adjacent equals, so the list must already be sorted.
void remove_repeats(TokenList& tokens) { tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end()); }

std::string join_tokens(const TokenList& tokens) {
    // One separator between neighbours plus the token bytes: ["ab", "c"] reserves 4 for "ab c",
    // and an empty list gives the empty string.
    size_t length = tokens.empty() ? 0 : tokens.size() - 1;
    for (const std::string_view token : tokens) length += token.size();
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i != 0) out.push_back(' ');
        out.append(tokens[i]);
    }
    return out;
}

std::string sorted_token_string(std::string_view text) {
    TokenList tokens = split_tokens(text);
    sort_tokens(tokens);
    return join_tokens(tokens);
}

// One pass over both lists, which must be in sort_tokens order and free of repeats. For a = [x, y]
// and b = [y, z], y goes to sect, x to diff_ab and z to diff_ba.
TokenSplit merge_unique_tokens(const TokenList& a, const TokenList& b) {
    TokenSplit split;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            split.sect.push_back(a[i]);
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            split.diff_ab.push_back(a[i++]);
        } else {
            split.diff_ba.push_back(b[j++]);
        }
    }
    split.diff_ab.insert(split.diff_ab.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    split.diff_ba.insert(split.diff_ba.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
    return split;
}

std::string join_sect_tokens(std::string_view sect_text, const TokenList& tokens) {
    if (tokens.empty()) return std::string(sect_text);
    if (sect_text.empty()) return join_tokens(tokens);
    std::string out;
    // Eight bytes per token only sizes the first allocation; longer tokens grow the string as
    // usual.
    out.reserve(sect_text.size() + 1 + tokens.size() * 8);
    out.append(sect_text);
    for (const std::string_view token : tokens) {
        out.push_back(' ');
        out.append(token);
    }
    return out;
}

}  // namespace velkarin::fuzz
