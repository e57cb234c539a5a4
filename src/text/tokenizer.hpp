// Text to the list of terms that the BM25 indexes count, in text order, repeats kept.
//
// Plain mode (`normalize` false, also `simple_tokens`): maximal runs of word characters (ASCII
// letters and digits; above U+00A9 alphabetic characters and numbers of categories Nd, Nl, No),
// each lowercased on its own with the full, locale-independent Unicode mapping (a capital sigma at
// the end of a run becomes the final sigma).
//
// Segmenter mode (`normalize` true): ICU's word break iterator (dictionary segmentation for
// Chinese, Japanese, Thai...; Korean splits at spaces), keeping the segments whose rule status is a
// word (letter, number, kana, ideographic), each mapped by NFKC with case folding and, in Latin,
// Greek and Cyrillic words, stripped of nonspacing marks. The ICU objects are set up once per
// process; `prepare_segmenter` reports a failed set-up by throwing SegmenterUnavailable, which
// every caller meets before it tokenizes anything in this mode.
//
// Both functions are safe to call from several threads at once.
#pragma once

#include <absl/functional/function_ref.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin {

class SegmenterUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<std::string> simple_tokens(std::string_view text);

// The plain mode without a list: `token` receives each token in order. The view is only valid
// during the call (it may point into `text` or into a scratch buffer).
void for_each_simple_token(std::string_view text, absl::FunctionRef<void(std::string_view)> token);

// The same for either mode.
void for_each_token(std::string_view text, bool normalize, absl::FunctionRef<void(std::string_view)> token);

// Throws SegmenterUnavailable when the segmenter cannot be set up (every call, once it failed).
void prepare_segmenter();

std::vector<std::string> segmented_words(std::string_view text);

inline std::vector<std::string> tokenize(std::string_view text, bool normalize) {
    return normalize ? segmented_words(text) : simple_tokens(text);
}

}  // namespace velkarin
