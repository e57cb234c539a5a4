// The plain tokenizer: runs of word characters, lowercased one by one.
#include "text/tokenizer.hpp"

#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <new>

#include "parallel/polled_runs.hpp"
#include "text/utf8.hpp"
#include "text/word_characters.hpp"

namespace velkarin {
namespace {

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

void append_utf16_as_utf8(const std::u16string& units, std::string& out) {
    for (size_t i = 0; i < units.size();) {
        UChar32 c;
        U16_NEXT(units.data(), i, units.size(), c);
        char buffer[4];
        size_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
        if (!error) out.append(buffer, length);
    }
}

// The full lowercase mapping of a run under the root locale; ICU applies the final-sigma rule
// with the run as the whole context, so the separator after it counts as the end of the word.
bool lowercase_whole_run(std::string_view run, std::string& out) {
    std::u16string units;
    units.reserve(run.size());
    for (size_t pos = 0; pos < run.size();) {
        const char32_t c = next_code_point(run, pos);
        if (c <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    // ICU counts in int32; a lowercased run is at most three times longer.
    if (units.size() > INT32_MAX / 4) return false;
    std::u16string lowered(units.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                                        reinterpret_cast<const UChar*>(units.data()),
                                        static_cast<int32_t>(units.size()), "", &status);
    if (U_FAILURE(status)) {
        if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
        return false;
    }
    lowered.resize(static_cast<size_t>(length));
    append_utf16_as_utf8(lowered, out);
    return true;
}

// Fallback for a run too long for ICU's string functions: each code point on its own.
void lowercase_by_code_point(std::string_view run, std::string& out) {
    for (size_t pos = 0; pos < run.size();) {
        const size_t start = pos;
        next_code_point(run, pos);
        if (!lowercase_whole_run(run.substr(start, pos - start), out)) out.append(run.substr(start, pos - start));
    }
}

// A run already in lowercase ASCII is handed on as it stands; others are lowercased into `scratch`.
std::string_view lowercase_run(std::string_view run, std::string& scratch) {
    bool upper = false;
    bool ascii = true;
    for (const char c : run) {
        upper |= (c >= 'A' && c <= 'Z');
        ascii &= static_cast<uint8_t>(c) < 0x80;
    }
    if (ascii && !upper) return run;
    scratch.clear();
    if (ascii) {
        for (const char c : run) scratch.push_back(ascii_lower(c));
        return scratch;
    }
    if (!lowercase_whole_run(run, scratch)) {
        scratch.clear();
        lowercase_by_code_point(run, scratch);
    }
    return scratch;
}

}  // namespace

void for_each_simple_token(std::string_view text, absl::FunctionRef<void(std::string_view)> token) {
    std::string scratch;
    size_t run_start = 0;
    size_t pos = 0;
    const auto flush = [&](size_t run_end) {
        if (run_end > run_start) token(lowercase_run(text.substr(run_start, run_end - run_start), scratch));
    };
    // A long text (a query of a million words) is read in runs of bytes, with an interruption point
    // between two; a run may end inside a code point, which the next one then starts after.
    while (pos < text.size()) {
        const size_t run_end = parallel::polled_run_end(pos, text.size(), parallel::kStepsPerRun);
        while (pos < run_end) {
            const size_t start = pos;
            const uint8_t byte = static_cast<uint8_t>(text[pos]);
            bool word;
            if (byte < 0x80) {
                ++pos;
                word = is_ascii_alnum(byte);
            } else {
                word = is_word_code_point(static_cast<UChar32>(next_code_point(text, pos)));
            }
            if (!word) {
                flush(start);
                run_start = pos;
            }
        }
    }
    flush(text.size());
}

std::vector<std::string> simple_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    for_each_simple_token(text, [&](std::string_view token) {
        if (tokens.empty()) tokens.reserve(4);
        tokens.emplace_back(token);
    });
    return tokens;
}

void for_each_token(std::string_view text, bool normalize, absl::FunctionRef<void(std::string_view)> token) {
    if (!normalize) {
        for_each_simple_token(text, token);
        return;
    }
    for (const std::string& word : segmented_words(text)) token(word);
}

}  // namespace velkarin
