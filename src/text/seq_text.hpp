// The UTF-8 text of a converted argument.
#pragma once

#include <string>

#include "kernels/seq_data.hpp"

namespace velkarin {

// UTF-8 text of the elements: ill-formed bytes become U+FFFD, code points outside Unicode are
// skipped, and a `U64` sequence gives the empty string.
std::string seq_data_to_string(const SeqData& seq);

}  // namespace velkarin
