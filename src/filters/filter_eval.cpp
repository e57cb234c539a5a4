// Filter evaluation: leaves test one attribute path, logic nodes combine them; an attribute that
// does not resolve makes every leaf false.
#include "filters/filter_eval.hpp"

#include <optional>
#include <string_view>

#include "parallel/parts.hpp"

namespace velkarin {
namespace {

// Documents per part on the pool.
constexpr size_t kFilterDocumentsPerPart = 1024;

using json::Kind;
using json::Value;

bool any_element_equal(Value array, Value wanted) {
    for (uint64_t i = 0; i < array.size(); ++i) {
        if (json::json_scalar_equal(array.element(i), wanted)) return true;
    }
    return false;
}

bool comparison_matches(std::string_view op, Value v, Value operand) {
    if (op == "=") return v.kind() == Kind::Array ? any_element_equal(v, operand) : json::json_scalar_equal(v, operand);
    if (op == "!=") {
        return v.kind() == Kind::Array ? !any_element_equal(v, operand) : !json::json_scalar_equal(v, operand);
    }
    // The ordering operators compare numbers only; an array is never ordered.
    if (!v.is_number() || !operand.is_number()) return false;
    const double x = v.as_f64();
    const double y = operand.as_f64();
    if (op == "<") return x < y;
    if (op == ">") return x > y;
    if (op == "<=") return x <= y;
    if (op == ">=") return x >= y;
    return false;
}

bool in_matches(Value v, Value values) {
    if (v.kind() == Kind::Array) {
        for (uint64_t i = 0; i < v.size(); ++i) {
            if (any_element_equal(values, v.element(i))) return true;
        }
        return false;
    }
    return any_element_equal(values, v);
}

bool leaf_matches(const FilterAst& ast, const FilterNode& node, Value document) {
    const std::optional<Value> found = json::metadata_path_lookup(document, node.attribute);
    if (!found) return false;
    const Value v = *found;
    switch (node.kind) {
        case FilterKind::Exists: return true;
        case FilterKind::IsNull: return v.kind() == Kind::Null;
        case FilterKind::IsEmpty:
            return (v.kind() == Kind::String && v.as_string().empty()) ||
                   ((v.kind() == Kind::Array || v.kind() == Kind::Object) && v.size() == 0);
        case FilterKind::Range:
            if (!v.is_number()) return false;
            return node.low <= v.as_f64() && v.as_f64() <= node.high;
        case FilterKind::Contains:
            return v.kind() == Kind::String && v.as_string().find(node.text) != std::string_view::npos;
        case FilterKind::StartsWith: return v.kind() == Kind::String && v.as_string().starts_with(node.text);
        case FilterKind::In: return in_matches(v, ast.operand(node));
        case FilterKind::Comparison: return comparison_matches(node.text, v, ast.operand(node));
        case FilterKind::Not:
        case FilterKind::And:
        case FilterKind::Or: break;
    }
    return false;
}

// A negation flag carried along chains of `not` and of right operands keeps the recursion as deep
// as the chain of left operands only.
bool matches_from(const FilterAst& ast, size_t index, Value document) {
    bool negate = false;
    for (;;) {
        const FilterNode& node = ast.nodes[index];
        switch (node.kind) {
            case FilterKind::Not:
                negate = !negate;
                index = node.first;
                continue;
            case FilterKind::And:
                if (!matches_from(ast, node.first, document)) return negate;
                index = node.second;
                continue;
            case FilterKind::Or:
                if (matches_from(ast, node.first, document)) return !negate;
                index = node.second;
                continue;
            default: return leaf_matches(ast, node, document) != negate;
        }
    }
}

}  // namespace

bool filter_ast_matches(const FilterAst& ast, Value document) { return matches_from(ast, ast.root, document); }

std::vector<uint8_t> build_filter_mask(const FilterAst& ast, const DocumentMetadata& metadata) {
    const size_t n = metadata.size();
    std::vector<uint8_t> mask(n);
    // Each part writes only its own slots, so the mask is the same whatever the split.
    parallel::for_parts(n, kFilterDocumentsPerPart, kParallelFilterDocumentsAbove, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) mask[i] = filter_ast_matches(ast, metadata.document(i)) ? 1 : 0;
    });
    return mask;
}

}  // namespace velkarin
