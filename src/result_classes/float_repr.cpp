// Positional layout of the shortest round-trip digits that std::to_chars finds.
#include "result_classes/float_repr.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace velkarin {

std::string format_float_positional(double value) {
    if (std::isnan(value)) return "NaN";
    std::string out;
    if (std::signbit(value)) out.push_back('-');
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return out + "inf";
    if (magnitude == 0.0) return out + "0";

    // Scientific form "d[.ddd]e±XX" carries exactly the shortest digits and their exponent, and
    // (unlike the plain shortest form) never pads with zeros that are not digits of the value.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');

    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    const char* exp_begin = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
    std::from_chars(exp_begin, exp_text.data() + exp_text.size(), exp10);

    // value = 0.d1d2...dn x 10^point
    const int point = exp10 + 1;
    const int n = static_cast<int>(digits.size());
    if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else if (point > 0) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    return out;
}

}  // namespace velkarin
