// Positional printing of a double with the shortest digits that read back to the same value.
#pragma once

#include <string>

namespace velkarin {

// Never uses an exponent and never appends ".0": 100.0 -> "100", 1e21 -> "1" and 21 zeros,
// 1e-7 -> "0.0000001", -0.0 -> "-0", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string format_float_positional(double value);

}  // namespace velkarin
