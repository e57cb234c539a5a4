// Descriptions of JSON values for the filter reader's messages.
#include "json/json_describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velkarin::json {
namespace {

// Lowercase hex with no leading zeros and at least one digit: 0 gives "0", 0x1F gives "1f"; eight
// places cover any 32-bit value.
void append_hex(std::string& out, uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) out += buffer[--n];
}

// The text between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\u{";
            append_hex(out, c);
            out += '}';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the second block of control characters.
            out += "\\u{";
            append_hex(out, static_cast<unsigned char>(text[i + 1]));
            out += '}';
            // Consumes the second byte of the two-byte sequence just written.
            ++i;
        } else {
            // All other bytes, including the parts of multibyte UTF-8, are copied unchanged.
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string shortest_float_text(double value) {
    // Zero keeps its sign, giving "-0.0" for negative zero.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    // Scientific form gives the shortest round-trip digits d.ddd and the decimal exponent.
    char buffer[64];
    // Scientific form with no precision yields the shortest digits that read back to the same
    // value.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<size_t>(end - buffer));
    const size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // The exponent after 'e', with its sign.
    const int exponent10 = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    // value = digits x 10^k, and 10^(kk-1) <= value < 10^kk.
    const int k = exponent10 - (length - 1);
    const int kk = exponent10 + 1;
    std::string out = value < 0 ? "-" : "";
    // Whole numbers below 10^16 are written out in full: 1e15 gives digits "1", k = 15, kk = 16,
    // so "1" plus 15 zeros plus ".0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Maps each kind to the wording in the header comment; containers are named by kind alone, without
// their contents.
std::string describe(Value value) {
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(value.as_unsigned()) + "`";
        case Kind::Signed: return "integer `" + std::to_string(value.as_signed()) + "`";
        case Kind::Float: return "floating point `" + shortest_float_text(value.as_float()) + "`";
        case Kind::String: return "string " + quoted(value.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    // Reached only if kind() returns a value outside the listed cases.
    return "map";
}

}  // namespace velkarin::json
