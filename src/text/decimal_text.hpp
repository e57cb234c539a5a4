// The value of a decimal text written in the library's own sources (a default as a signature shows it).
#pragma once

#include <string_view>

namespace velkarin {

// The value of a text of digits with at most one point ("0.1", "60"), for a default that a path
// without the parser needs as a constant. Mantissa and power of ten are exact doubles at these
// sizes, so the one division rounds as the literal would.
constexpr double decimal_value(std::string_view text) {
    double mantissa = 0.0;
    double scale = 1.0;
    bool after_point = false;
    for (const char c : text) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        mantissa = mantissa * 10.0 + static_cast<double>(c - '0');
        if (after_point) scale *= 10.0;
    }
    return mantissa / scale;
}

}  // namespace velkarin
