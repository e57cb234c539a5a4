// The UTF-8 text of a converted argument, and the elements of a well-formed UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "kernels/seq_data.hpp"

namespace velkarin {

// UTF-8 text of the elements: each maximal ill-formed part of bytes becomes one U+FFFD, code points
// outside Unicode are skipped, and a `U64` sequence gives the empty string.
std::string seq_data_to_string(const SeqData& seq);

// The elements a `str` of this well-formed UTF-8 text converts to: its bytes viewed in place when
// they are all ASCII (valid only while `text` is), its code points otherwise.
SeqData seq_data_of_utf8(std::string_view text);

}  // namespace velkarin
