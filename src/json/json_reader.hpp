// A JSON text reader (RFC 8259) that fills an arena, with positioned messages for every fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace velkarin::json {

// A text that does not read; what() is the whole message, e.g.
// "EOF while parsing an object at line 1 column 1".
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arrays and objects open inside each other at most this deep.
inline constexpr uint32_t kMaxNesting = 127;

class Reader {
public:
    Reader(std::string_view text, Arena& arena) : text_(text), arena_(arena) {}

    // Starts over on another text, keeping the arena and the scratch room.
    void reset(std::string_view text) {
        text_ = text;
        pos_ = 0;
        depth_ = 0;
        pending_.clear();
    }

    // Reads the one value that must fill the text, blanks around it allowed; returns its node.
    uint64_t read_document();

    // Reads one value (blanks before it allowed) into the arena and returns its node.
    uint64_t read_value();
    // Fails with "trailing characters" unless only blanks remain.
    void expect_end();

    // The next byte after blanks, or -1 at the end of the text; nothing is consumed but blanks.
    int peek_after_blanks();
    size_t offset() const { return pos_; }

    // Walks an object whose '{' is next: for each member, `on_key(offset, length, key_last_byte)`
    // once its key stands in the arena's bytes, then the colon, then `on_value()`, which must read
    // exactly one value.
    template <class OnKey, class OnValue>
    void walk_object(OnKey&& on_key, OnValue&& on_value);
    // Walks an array whose '[' is next; `on_element()` must read exactly one value.
    template <class OnElement>
    void walk_array(OnElement&& on_element);

    // Throws "{description} at line {} column {}"; the column counts the bytes of the fault's line
    // up to and including the byte at `at`, or every byte of the last line when `at` is the end.
    [[noreturn, gnu::cold]] void fail(std::string_view description, size_t at) const;

private:
    void parse_value();  // pushes exactly one node on `pending_`
    void parse_ident(std::string_view rest);
    void parse_number();
    void parse_string_node();
    void parse_array();
    void parse_object();
    // Reads a string whose '"' is next, appending its bytes to the arena; returns (offset, length).
    std::pair<uint64_t, uint64_t> read_string();
    uint32_t read_hex4();
    void append_code_point(uint32_t code_point);
    void enter_container();
    void close_array(size_t first_pending);
    void close_object(size_t first_pending);
    void move_pending_to_arena(size_t from);

    std::string_view text_;
    Arena& arena_;
    size_t pos_ = 0;
    uint32_t depth_ = 0;
    std::vector<Node> pending_;       // children of the containers still open, innermost last
    std::vector<uint64_t> order_;     // scratch for sorting the members of one object
};

template <class OnKey, class OnValue>
void Reader::walk_object(OnKey&& on_key, OnValue&& on_value) {
    enter_container();
    bool first = true;
    for (;;) {
        int next = peek_after_blanks();
        if (next == '}') {
            ++pos_;
            break;
        }
        if (next == ',' && !first) {
            ++pos_;
            next = peek_after_blanks();
            if (next == '}') fail("trailing comma", pos_);
            if (next == -1) fail("EOF while parsing a value", pos_);
        } else if (next == -1) {
            fail("EOF while parsing an object", pos_);
        } else if (first) {
            first = false;
        } else {
            fail("expected `,` or `}`", pos_);
        }
        if (next != '"') fail("key must be a string", pos_);
        const auto [key_offset, key_length] = read_string();
        on_key(key_offset, key_length, pos_ - 1);
        const int colon = peek_after_blanks();
        if (colon == -1) fail("EOF while parsing an object", pos_);
        if (colon != ':') fail("expected `:`", pos_);
        ++pos_;
        on_value();
    }
    --depth_;
}

template <class OnElement>
void Reader::walk_array(OnElement&& on_element) {
    enter_container();
    bool first = true;
    for (;;) {
        int next = peek_after_blanks();
        if (next == ']') {
            ++pos_;
            break;
        }
        if (next == ',' && !first) {
            ++pos_;
            next = peek_after_blanks();
            if (next == ']') fail("trailing comma", pos_);
            if (next == -1) fail("EOF while parsing a value", pos_);
        } else if (next == -1) {
            fail("EOF while parsing a list", pos_);
        } else if (first) {
            first = false;
        } else {
            fail("expected `,` or `]`", pos_);
        }
        on_element();
    }
    --depth_;
}

}  // namespace velkarin::json
