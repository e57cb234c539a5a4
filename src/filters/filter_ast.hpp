// The filter language of the hybrid index: a tree of attribute tests and logic nodes read from
// JSON text, in an object form ({"type": tag, field: value, ...}) or an array form ([tag, fields...]).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace velkarin {

// The variant indices that nested nodes may use in place of their tag.
enum class FilterKind : uint8_t { Comparison, Range, Exists, IsNull, IsEmpty, In, Contains, StartsWith, Not, And, Or };

struct FilterNode {
    FilterKind kind = FilterKind::Exists;
    std::string attribute;  // dotted path of every test
    std::string text;       // the operator of a comparison; the needle of contains and starts_with
    uint64_t operand = 0;   // arena node of a comparison's value, or of the array of an `in` test
    double low = 0.0;
    double high = 0.0;
    size_t first = 0;   // child of not; left of and / or
    size_t second = 0;  // right of and / or
};

struct FilterAst {
    json::Arena arena;  // the filter text's values, objects as written
    std::vector<FilterNode> nodes;
    size_t root = 0;

    json::Value operand(const FilterNode& node) const { return json::Value(&arena, node.operand); }
};

// Reads a whole filter text; throws json::ReadError with the reader's message.
FilterAst parse_filter_ast(std::string_view text);

// The variant named by a tag (exact bytes), or nothing.
std::optional<FilterKind> filter_variant_from_str(std::string_view name);

// "unknown variant `{name}`, expected one of `comparison`, ..., `or`".
std::string filter_ast_unknown_variant(std::string_view name);

}  // namespace velkarin
