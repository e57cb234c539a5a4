// Reading filter texts: the top level streams through the text so that its faults carry a
// position; nested nodes are read from values already in the arena and carry none.
#include "filters/filter_ast.hpp"

#include <array>
#include <utility>

#include "json/json_describe.hpp"
#include "json/json_reader.hpp"

namespace velkarin {
namespace {

using json::Kind;
using json::ReadError;
using json::Value;

// Where a field's value goes in the node, which also fixes the JSON it accepts.
enum class Slot : uint8_t { Attribute, Text, Low, High, AnyValue, Values, First, Second };

struct FieldSpec {
    std::string_view name;
    Slot slot;
};

// A variant's tag and its fields in array-form order; only the first field_count entries of fields
// are used, the rest stay default. Its position in kVariants is its variant index, so the table
// must follow the order of FilterKind.
struct VariantSpec {
    std::string_view tag;
    std::string_view expected_fields;  // the invalid-length text of an array form that runs short
    size_t field_count;
    std::array<FieldSpec, 3> fields;
};

constexpr FieldSpec kAttribute{"attribute", Slot::Attribute};

// Indexed by FilterKind: read_object_fields, read_sequence_fields and the index check in
// variant_from_content all look a variant up by position, so entries and enum values must keep the
// same order and count. The not, and and or variants hold no attribute; their fields are child
// nodes read by recursion.
constexpr std::array<VariantSpec, 11> kVariants{{
    {"comparison", "struct variant FilterAst::Comparison with 3 elements", 3,
     {{kAttribute, {"op", Slot::Text}, {"value", Slot::AnyValue}}}},
    {"range", "struct variant FilterAst::Range with 3 elements", 3,
     {{kAttribute, {"low", Slot::Low}, {"high", Slot::High}}}},
    {"exists", "struct variant FilterAst::Exists with 1 element", 1, {{kAttribute}}},
    {"is_null", "struct variant FilterAst::IsNull with 1 element", 1, {{kAttribute}}},
    {"is_empty", "struct variant FilterAst::IsEmpty with 1 element", 1, {{kAttribute}}},
    {"in", "struct variant FilterAst::In with 2 elements", 2, {{kAttribute, {"values", Slot::Values}}}},
    {"contains", "struct variant FilterAst::Contains with 2 elements", 2, {{kAttribute, {"value", Slot::Text}}}},
    {"starts_with", "struct variant FilterAst::StartsWith with 2 elements", 2,
     {{kAttribute, {"value", Slot::Text}}}},
    {"not", "struct variant FilterAst::Not with 1 element", 1, {{{"child", Slot::First}}}},
    {"and", "struct variant FilterAst::And with 2 elements", 2, {{{"left", Slot::First}, {"right", Slot::Second}}}},
    {"or", "struct variant FilterAst::Or with 2 elements", 2, {{{"left", Slot::First}, {"right", Slot::Second}}}},
}};

// Builds "invalid type: ", the describe text of the value, then ", expected " and the expected
// text, e.g. ending in "expected a string".
std::string invalid_type(Value value, std::string_view expected) {
    std::string message = "invalid type: " + json::describe(value) + ", expected ";
    message += expected;
    return message;
}

// For example, "missing field" with "low" gives "missing field `low`".
std::string field_message(std::string_view what, std::string_view name) {
    std::string message(what);
    message += " `";
    message += name;
    message += '`';
    return message;
}

// Turns values already in the arena into FilterNode entries appended to ast_.nodes. A parent
// stores itself only after assign has read all its fields, so children get smaller indices than
// their parent and the root stored by parse_filter_ast comes last.
class FilterReader {
public:
    explicit FilterReader(FilterAst& ast) : ast_(ast) {}

    // Nested nodes: the tag may also be a variant index.
    size_t read_node(Value value) {
        if (value.kind() == Kind::Object) {
            std::optional<FilterKind> tag;
            std::vector<std::pair<std::string_view, Value>> members;
            for (uint64_t i = 0; i < value.size(); ++i) {
                if (value.key(i) != "type") {
                    members.emplace_back(value.key(i), value.member(i));
                } else if (tag) {
                    throw ReadError("duplicate field `type`");
                } else {
                    tag = variant_from_content(value.member(i));
                }
            }
            if (!tag) throw ReadError("missing field `type`");
            return read_object_fields(*tag, members);
        }
        if (value.kind() == Kind::Array) {
            // An empty array has no tag, so it is reported as a missing `type`, like an object
            // without one.
            if (value.size() == 0) throw ReadError("missing field `type`");
            const FilterKind tag = variant_from_content(value.element(0));
            std::vector<Value> elements;
            // The elements after the tag, in order; their count is checked against the variant in
            // read_sequence_fields.
            for (uint64_t i = 1; i < value.size(); ++i) elements.push_back(value.element(i));
            return read_sequence_fields(tag, elements);
        }
        throw ReadError(invalid_type(value, "internally tagged enum FilterAst"));
    }

    // A member whose name matches no field of the variant is skipped without error; a repeated
    // field throws at its second occurrence, after the first was assigned. Missing fields are
    // reported in spec order, so a range with only low and high fails with missing field
    // `attribute`.
    size_t read_object_fields(FilterKind kind, const std::vector<std::pair<std::string_view, Value>>& members) {
        const VariantSpec& spec = kVariants[static_cast<size_t>(kind)];
        FilterNode node;
        node.kind = kind;
        // Marks which of the up to three fields have been seen, indexed like spec.fields.
        std::array<bool, 3> set{};
        for (const auto& [name, value] : members) {
            for (size_t f = 0; f < spec.field_count; ++f) {
                if (spec.fields[f].name != name) continue;
                if (set[f]) throw ReadError(field_message("duplicate field", name));
                assign(node, spec.fields[f].slot, value);
                set[f] = true;
                break;
            }
        }
        for (size_t f = 0; f < spec.field_count; ++f) {
            if (!set[f]) throw ReadError(field_message("missing field", spec.fields[f].name));
        }
        return store(std::move(node));
    }

    // Fields are taken by position. Too few elements fail at the first absent field with the
    // variant's expected_fields text, so a range with 2 elements gives "invalid length 2, expected
    // struct variant FilterAst::Range with 3 elements". Too many fail only after every field was
    // assigned, so exists with 2 gives "invalid length 2, expected 1 element in sequence".
    size_t read_sequence_fields(FilterKind kind, const std::vector<Value>& elements) {
        const VariantSpec& spec = kVariants[static_cast<size_t>(kind)];
        FilterNode node;
        node.kind = kind;
        for (size_t f = 0; f < spec.field_count; ++f) {
            if (f >= elements.size()) {
                throw ReadError("invalid length " + std::to_string(elements.size()) + ", expected " +
                                std::string(spec.expected_fields));
            }
            assign(node, spec.fields[f].slot, elements[f]);
        }
        if (elements.size() > spec.field_count) {
            std::string expected = std::to_string(spec.field_count) +
                                   (spec.field_count == 1 ? " element in sequence" : " elements in sequence");
            throw ReadError("invalid length " + std::to_string(elements.size()) + ", expected " + expected);
        }
        return store(std::move(node));
    }

private:
    // A string names the variant by its tag. An unsigned number is a variant index, so 3 gives
    // IsNull, while 11 or more is an invalid value. Other kinds fail as the wrong type.
    static FilterKind variant_from_content(Value tag) {
        switch (tag.kind()) {
            case Kind::String: {
                const std::optional<FilterKind> kind = filter_variant_from_str(tag.as_string());
                if (!kind) throw ReadError(filter_ast_unknown_variant(tag.as_string()));
                return *kind;
            }
            case Kind::Unsigned:
                if (tag.as_unsigned() < kVariants.size()) return static_cast<FilterKind>(tag.as_unsigned());
                throw ReadError("invalid value: " + json::describe(tag) + ", expected variant index 0 <= i < 11");
            case Kind::Signed:
                // Only -0 is a signed literal that is not negative.
                if (tag.as_signed() == 0) return static_cast<FilterKind>(0);
                // A signed value other than zero is negative, so it fails as the wrong type rather
                // than as an out-of-range index.
                [[fallthrough]];
            default: throw ReadError(invalid_type(tag, "variant identifier"));
        }
    }

    // Checks that the value's kind suits the slot, then stores it. AnyValue and Values keep only
    // the arena node index, so evaluation reads the operand from ast.arena. First and Second
    // recurse into read_node, whose errors carry no position.
    void assign(FilterNode& node, Slot slot, Value value) {
        switch (slot) {
            case Slot::Attribute:
            case Slot::Text:
                if (value.kind() != Kind::String) throw ReadError(invalid_type(value, "a string"));
                (slot == Slot::Attribute ? node.attribute : node.text) = std::string(value.as_string());
                return;
            case Slot::Low:
            case Slot::High:
                // Any numeric kind is accepted and read as a double.
                if (!value.is_number()) throw ReadError(invalid_type(value, "f64"));
                (slot == Slot::Low ? node.low : node.high) = value.as_f64();
                return;
            // A comparison's value may be of any kind, with no check here.
            case Slot::AnyValue: node.operand = value.index(); return;
            case Slot::Values:
                if (value.kind() != Kind::Array) throw ReadError(invalid_type(value, "a sequence"));
                node.operand = value.index();
                return;
            case Slot::First:
            case Slot::Second:
                (slot == Slot::First ? node.first : node.second) = read_node(value);
                return;
        }
    }

    // Returns the new node's index, which parents keep in first or second and parse_filter_ast
    // keeps as root.
    size_t store(FilterNode node) {
        ast_.nodes.push_back(std::move(node));
        return ast_.nodes.size() - 1;
    }

    FilterAst& ast_;
};

// The top level's tag must be a tag string.
FilterKind top_level_tag(Value tag, const json::Reader& reader, size_t tag_last_byte) {
    // Unlike variant_from_content, no number is taken as a variant index here, and errors go
    // through reader.fail with the tag's last byte as their position.
    if (tag.kind() != Kind::String) reader.fail(invalid_type(tag, "variant identifier"), tag_last_byte);
    const std::optional<FilterKind> kind = filter_variant_from_str(tag.as_string());
    if (!kind) reader.fail(filter_ast_unknown_variant(tag.as_string()), tag_last_byte);
    return *kind;
}

}  // namespace

// A linear scan over the 11 tags; the position found is the FilterKind value.
std::optional<FilterKind> filter_variant_from_str(std::string_view name) {
    for (size_t i = 0; i < kVariants.size(); ++i) {
        if (kVariants[i].tag == name) return static_cast<FilterKind>(i);
    }
    return std::nullopt;
}

std::string filter_ast_unknown_variant(std::string_view name) {
    std::string message = "unknown variant `";
    message += name;
    message += "`, expected one of ";
    for (size_t i = 0; i < kVariants.size(); ++i) {
        if (i > 0) message += ", ";
        message += '`';
        message += kVariants[i].tag;
        message += '`';
    }
    return message;
}

// The top level's object and array forms are walked through the text so that their errors get a
// byte position; each member or element value is read whole into the arena, then FilterReader
// builds the nodes from it.
FilterAst parse_filter_ast(std::string_view text) {
    FilterAst ast;
    json::Reader reader(text, ast.arena);
    FilterReader fields(ast);
    // Wraps an arena node index as a Value that refers to ast.arena.
    const auto value_at = [&](uint64_t node) { return Value(&ast.arena, node); };
    const int opening = reader.peek_after_blanks();
    if (opening == '{') {
        // Members are read in text order, each value whole; the tag is tested as soon as it is read.
        std::optional<FilterKind> tag;
        bool member_is_tag = false;
        uint64_t key_offset = 0;
        uint64_t key_length = 0;
        // Each non-tag member is held as a key offset and length into ast.arena.bytes plus its
        // value's node; the string_views are built only after the walk, once all members have been
        // read.
        std::vector<std::pair<std::pair<uint64_t, uint64_t>, uint64_t>> held;
        reader.walk_object(
            [&](uint64_t offset, uint64_t length, size_t key_last_byte) {
                // Only the exact key `type` is the tag; a second `type` fails at that key's last
                // byte, before its value is read.
                member_is_tag = std::string_view(ast.arena.bytes).substr(offset, length) == "type";
                if (member_is_tag && tag) reader.fail("duplicate field `type`", key_last_byte);
                key_offset = offset;
                key_length = length;
            },
            [&] {
                // A tag value is checked as soon as it is read, so a bad tag is reported before
                // later members are read.
                const uint64_t node = reader.read_value();
                if (member_is_tag) {
                    tag = top_level_tag(value_at(node), reader, reader.offset() - 1);
                } else {
                    held.push_back({{key_offset, key_length}, node});
                }
            });
        // With no `type` member, the error points at the last byte read for the object.
        if (!tag) reader.fail("missing field `type`", reader.offset() - 1);
        std::vector<std::pair<std::string_view, Value>> members;
        members.reserve(held.size());
        for (const auto& [key, node] : held) {
            members.emplace_back(std::string_view(ast.arena.bytes).substr(key.first, key.second), value_at(node));
        }
        // Fields are matched only after the tag is known, with the same checks as nested objects,
        // so their errors carry no position.
        ast.root = fields.read_object_fields(*tag, members);
    } else if (opening == '[') {
        std::optional<FilterKind> tag;
        std::vector<Value> elements;
        reader.walk_array([&] {
            const uint64_t node = reader.read_value();
            // The first element is the tag; every later one is a field value.
            if (!tag) {
                tag = top_level_tag(value_at(node), reader, reader.offset() - 1);
            } else {
                elements.push_back(value_at(node));
            }
        });
        // An empty top-level array has no tag.
        if (!tag) reader.fail("missing field `type`", reader.offset() - 1);
        ast.root = fields.read_sequence_fields(*tag, elements);
    } else {
        // Read whole first: a syntax fault in the value outranks its wrong kind.
        const uint64_t node = reader.read_value();
        reader.fail(invalid_type(value_at(node), "internally tagged enum FilterAst"), reader.offset() - 1);
    }
    reader.expect_end();
    return ast;
}

}  // namespace velkarin
