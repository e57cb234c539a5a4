// Words of a text for the token-based ratios: splitting on Unicode White_Space, token order,
// sorted and de-duplicated lists, and the shared and one-sided tokens of two texts.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velkarin::fuzz {

// Tokens are slices of the text they were split from; only joined texts are allocated.
using TokenList = absl::InlinedVector<std::string_view, 16>;

// Bytes of the White_Space character that starts at `pos`, or 0. Multi-byte characters are
// matched as whole UTF-8 sequences within the text, so ill-formed input is never read past its end.
size_t white_space_length(std::string_view text, size_t pos) noexcept;

// The maximal runs of non-white-space characters, in text order.
TokenList split_tokens(std::string_view text);

// Token order is bytewise (unsigned bytes, a prefix first): `std::string_view`'s own comparison.
void sort_tokens(TokenList& tokens);

// Removes equal neighbours of a sorted list.
void remove_repeats(TokenList& tokens);

// The tokens joined with one U+0020 between neighbours.
std::string join_tokens(const TokenList& tokens);

// `join_tokens` of the sorted tokens of `text`.
std::string sorted_token_string(std::string_view text);

// The shared tokens and those only one side holds, each list sorted and free of repeats.
struct TokenSplit {
    TokenList sect;
    TokenList diff_ab;
    TokenList diff_ba;
};

// Merges two sorted lists free of repeats.
TokenSplit merge_unique_tokens(const TokenList& a, const TokenList& b);

// `sect_text` alone when `tokens` is empty, the joined tokens alone when `sect_text` is, else both
// joined by one space.
std::string join_sect_tokens(std::string_view sect_text, const TokenList& tokens);

}  // namespace velkarin::fuzz
