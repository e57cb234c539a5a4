// The JSON text reader: recursive descent bounded by the nesting limit, children gathered on a
// pending stack and moved into the arena, contiguous, when their container closes.
#include "json/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <system_error>

#include "text/utf8.hpp"

namespace velkarin::json {
namespace {

// Objects with at most this many members are ordered by insertion sort rather than
// std::stable_sort.
constexpr uint64_t kSmallObject = 16;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The raw bits of the double, stored as the payload of a Float node.
uint64_t float_bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// For a literal that std::from_chars found out of range: whether its magnitude lies above the f64
// range (rather than below it). The literal's value is 0.d1d2... x 10^(order + exponent).
bool magnitude_above_range(std::string_view literal) {
    // order counts significant integer digits, and leading fraction zeros pull it down: "1e400"
    // has order 1 and exponent 400, giving 401 > 0, above the range; "0.001e-400" has order -2 and
    // exponent -400, below it.
    size_t i = literal[0] == '-' ? 1 : 0;
    int64_t order = 0;
    bool seen_nonzero = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        if (literal[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++order;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            if (seen_nonzero) continue;
            if (literal[i] != '0') {
                seen_nonzero = true;
            } else {
                --order;
            }
        }
    }
    int64_t exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
        // Saturates far beyond any f64 exponent, so that no count of digits can overflow it.
        for (; i < literal.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

}  // namespace

void Reader::fail(std::string_view description, size_t at) const {
    const size_t end = std::min(at, text_.size());
    uint64_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const size_t column = at < text_.size() ? at - line_start + 1 : text_.size() - line_start;
    std::string message(description);
    message += " at line ";
    message += std::to_string(line);
    message += " column ";
    message += std::to_string(column);
    throw ReadError(message);
}

int Reader::peek_after_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    // Bytes are returned as unsigned values 0 to 255, so none can be confused with the -1 that
    // marks the end of the text.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// parse_value leaves exactly one node on pending_, and it is moved into the arena after all of its
// children, which were moved when their containers closed; its index is returned.
uint64_t Reader::read_value() {
    parse_value();
    arena_.nodes.push_back(pending_.back());
    pending_.pop_back();
    return arena_.nodes.size() - 1;
}

void Reader::expect_end() {
    if (peek_after_blanks() != -1) fail("trailing characters", pos_);
}

uint64_t Reader::read_document() {
    const uint64_t root = read_value();
    expect_end();
    return root;
}

void Reader::parse_value() {
    switch (peek_after_blanks()) {
        // fail throws, so this case never falls through.
        case -1: fail("EOF while parsing a value", pos_);
        case 'n':
            // The first letter was matched by the switch; parse_ident skips it and checks the
            // rest.
            parse_ident("ull");
            pending_.push_back(Node::make(Kind::Null, 0, 0));
            return;
        case 't':
            parse_ident("rue");
            pending_.push_back(Node::make(Kind::Bool, 0, 1));
            return;
        case 'f':
            parse_ident("alse");
            pending_.push_back(Node::make(Kind::Bool, 0, 0));
            return;
        case '"': parse_string_node(); return;
        case '[': parse_array(); return;
        case '{': parse_object(); return;
        default:
            // pos_ is in range here, since peek_after_blanks did not return -1.
            if (text_[pos_] == '-' || is_digit(text_[pos_])) {
                parse_number();
                return;
            }
            fail("expected value", pos_);
    }
}

void Reader::parse_ident(std::string_view rest) {
    ++pos_;
    for (char expected : rest) {
        if (pos_ >= text_.size()) fail("EOF while parsing a value", pos_);
        if (text_[pos_] != expected) fail("expected ident", pos_);
        ++pos_;
    }
}

// Accepts an optional '-', then '0' or a run of digits, then an optional fraction and exponent;
// "01" fails at the '1', and "1." or "1e" fail where a digit is needed.
void Reader::parse_number() {
    const size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value", pos_);
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) fail("invalid number", pos_);
    } else if (is_digit(text_[pos_])) {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        fail("invalid number", pos_);
    }
    const size_t integer_end = pos_;
    bool integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= text_.size()) fail("EOF while parsing a value", pos_);
        if (!is_digit(text_[pos_])) fail("invalid number", pos_);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        integral = false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) fail("EOF while parsing a value", pos_);
        if (!is_digit(text_[pos_])) fail("invalid number", pos_);
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        integral = false;
    }
    const char* first = text_.data() + start;
    // Integers are kept exact when they fit: a magnitude above u64 or a negative one below -2^63
    // falls through to double, so "18446744073709551616" becomes a Float.
    if (integral) {
        uint64_t magnitude = 0;
        const char* digits = negative ? first + 1 : first;
        const auto [end, error] = std::from_chars(digits, text_.data() + integer_end, magnitude);
        if (error == std::errc{}) {
            if (!negative) {
                pending_.push_back(Node::make(Kind::Unsigned, 0, magnitude));
                return;
            }
            // Up to 2^63 is allowed for negatives, so -9223372036854775808 stays a Signed node.
            if (magnitude <= uint64_t{1} << 63) {
                // Two's complement of the magnitude: -2^63 included, without signed overflow.
                pending_.push_back(Node::make(Kind::Signed, 0, uint64_t{0} - magnitude));
                return;
            }
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, text_.data() + pos_, value);
    // Out of range is an error only above the f64 range; literals too small become a zero carrying
    // the literal's sign. The error points at the literal's last character.
    if (error == std::errc::result_out_of_range) {
        if (magnitude_above_range(text_.substr(start, pos_ - start))) fail("number out of range", pos_ - 1);
        value = negative ? -0.0 : 0.0;
    }
    pending_.push_back(Node::make(Kind::Float, 0, float_bits(value)));
}

void Reader::parse_string_node() {
    const auto [offset, length] = read_string();
    pending_.push_back(Node::make(Kind::String, length, offset));
}

// Decoded bytes are appended straight to the arena's byte store, and the returned pair is their
// offset and length there; runs without escapes are copied in one append.
std::pair<uint64_t, uint64_t> Reader::read_string() {
    ++pos_;  // the opening quote
    std::string& out = arena_.bytes;
    const uint64_t offset = out.size();
    for (;;) {
        size_t run = pos_;
        while (run < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[run]);
            // A run stops at a quote, a backslash or a raw control byte, each handled below.
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++run;
        }
        out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return {offset, out.size() - offset};
        }
        if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
        ++pos_;
        if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
        const char escape = text_[pos_++];
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const uint32_t unit = read_hex4();
                // A trailing-surrogate unit with no leading one before it is rejected.
                if (unit >= 0xDC00 && unit <= 0xDFFF) fail("lone leading surrogate in hex escape", pos_ - 1);
                if (unit < 0xD800 || unit > 0xDBFF) {
                    append_code_point(unit);
                    break;
                }
                // A leading surrogate must be followed at once by the escape of a trailing one.
                for (char expected : {'\\', 'u'}) {
                    if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
                    if (text_[pos_] != expected) fail("unexpected end of hex escape", pos_);
                    ++pos_;
                }
                const uint32_t trail = read_hex4();
                if (trail < 0xDC00 || trail > 0xDFFF) fail("lone leading surrogate in hex escape", pos_ - 1);
                append_code_point(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
                break;
            }
            default: fail("invalid escape", pos_ - 1);
        }
    }
}

// Reads exactly four hex digits of either case, most significant first; fewer digits, or any other
// character, fail.
uint32_t Reader::read_hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) fail("EOF while parsing a string", pos_);
        const char c = text_[pos_];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            fail("invalid escape", pos_);
        }
        value = value * 16 + digit;
        ++pos_;
    }
    return value;
}

void Reader::append_code_point(uint32_t cp) { append_utf8(arena_.bytes, cp); }

void Reader::enter_container() {
    // Checked before the opening bracket is consumed, so the error points at the bracket that
    // would exceed kMaxNesting.
    if (depth_ >= kMaxNesting) fail("recursion limit exceeded", pos_);
    ++depth_;
    ++pos_;
}

void Reader::parse_array() {
    // Every child lands on pending_ above this mark, so close_array knows which entries are its
    // own.
    const size_t first_pending = pending_.size();
    walk_array([&] { parse_value(); });
    close_array(first_pending);
}

void Reader::parse_object() {
    const size_t first_pending = pending_.size();
    walk_object([&](uint64_t offset, uint64_t length, size_t) {
        // Keys are pushed as String nodes, so the object's entries on pending_ alternate key,
        // value.
        pending_.push_back(Node::make(Kind::String, length, offset));
    },
                [&] { parse_value(); });
    close_object(first_pending);
}

void Reader::move_pending_to_arena(size_t from) {
    arena_.nodes.insert(arena_.nodes.end(), pending_.begin() + static_cast<ptrdiff_t>(from), pending_.end());
}

// first_child is read before the move, so the children take the arena slots first_child ..
// first_child + count - 1 and the Array node refers to them by that range.
void Reader::close_array(size_t first_pending) {
    const uint64_t first_child = arena_.nodes.size();
    const uint64_t count = pending_.size() - first_pending;
    move_pending_to_arena(first_pending);
    pending_.resize(first_pending);
    pending_.push_back(Node::make(Kind::Array, count, first_child));
}

void Reader::close_object(size_t first_pending) {
    const uint64_t first_child = arena_.nodes.size();
    const uint64_t members = (pending_.size() - first_pending) / 2;
    const auto key = [&](uint64_t member) {
        const Node& node = pending_[first_pending + 2 * member];
        return std::string_view(arena_.bytes).substr(node.payload, node.count());
    };
    bool in_key_order = true;
    // Strictly ascending keys are already in order; any duplicate key makes this false.
    for (uint64_t i = 1; i < members && in_key_order; ++i) in_key_order = key(i - 1) < key(i);
    uint64_t kept = members;
    // Sorting happens only when the arena asks for sorted objects; otherwise members keep their
    // written order, duplicates included.
    if (!arena_.sorted_objects || in_key_order) {
        move_pending_to_arena(first_pending);
    } else {
        // Byte order of the keys; among equal keys the last one written wins.
        order_.resize(members);
        std::iota(order_.begin(), order_.end(), uint64_t{0});
        const auto key_less = [&](uint64_t a, uint64_t b) { return key(a) < key(b); };
        if (members <= kSmallObject) {
            // Most metadata objects are small: an insertion sort needs no buffer.
            for (uint64_t i = 1; i < members; ++i) {
                const uint64_t moving = order_[i];
                uint64_t j = i;
                for (; j > 0 && key_less(moving, order_[j - 1]); --j) order_[j] = order_[j - 1];
                order_[j] = moving;
            }
        } else {
            // Being stable, the sort keeps equal keys in written order, so the last of each run is
            // the one written last.
            std::stable_sort(order_.begin(), order_.end(), key_less);
        }
        kept = 0;
        for (uint64_t i = 0; i < members; ++i) {
            // Only the last member of each run of equal keys is kept: keys b, a, b give a and the
            // second b, so kept = 2.
            if (i + 1 < members && key(order_[i]) == key(order_[i + 1])) continue;
            arena_.nodes.push_back(pending_[first_pending + 2 * order_[i]]);
            arena_.nodes.push_back(pending_[first_pending + 2 * order_[i] + 1]);
            ++kept;
        }
    }
    // The children now live in the arena; their pending entries are replaced by the single Object
    // node.
    pending_.resize(first_pending);
    pending_.push_back(Node::make(Kind::Object, kept, first_child));
}

}  // namespace velkarin::json
