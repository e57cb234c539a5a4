// Key lookup, dotted paths and scalar equality over arena values.
#include "json/json_value.hpp"

namespace velkarin::json {

// A sorted arena is searched by binary search for the first key not below the wanted one.
// Otherwise a backward scan returns the first match it meets, which is the key's last occurrence.
std::optional<Value> Value::find(std::string_view wanted) const {
    const uint64_t members = size();
    if (arena_->sorted_objects) {
        uint64_t low = 0;
        uint64_t high = members;
        while (low < high) {
            // Adding half the gap to low keeps the midpoint from overflowing.
            const uint64_t mid = low + (high - low) / 2;
            if (key(mid) < wanted) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        // Example: keys "a","c" and wanted "b" end with low 1; key(1) is "c", so the result is
        // absent.
        if (low < members && key(low) == wanted) return member(low);
        return std::nullopt;
    }
    for (uint64_t i = members; i > 0; --i) {
        if (key(i - 1) == wanted) return member(i - 1);
    }
    return std::nullopt;
}

// Each piece, even the empty one between the dots of "a..b", must name a key of an object.
std::optional<Value> metadata_path_lookup(Value value, std::string_view path) {
    Value current = value;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        // When no dot is left, the piece runs to the path's end.
        const std::string_view piece =
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (current.kind() != Kind::Object) return std::nullopt;
        std::optional<Value> next = current.find(piece);
        if (!next) return std::nullopt;
        current = *next;
        if (dot == std::string_view::npos) return current;
        start = dot + 1;
    }
}

bool json_scalar_equal(Value a, Value b) {
    switch (a.kind()) {
        case Kind::Null: return b.kind() == Kind::Null;
        case Kind::Bool: return b.kind() == Kind::Bool && a.as_bool() == b.as_bool();
        case Kind::Unsigned:
        case Kind::Signed:
        // Numbers of different kinds compare as f64, so Unsigned 3 equals Float 3.0.
        case Kind::Float: return b.is_number() && a.as_f64() == b.as_f64();
        case Kind::String: return b.kind() == Kind::String && a.as_string() == b.as_string();
        case Kind::Array:
        case Kind::Object: return false;
    }
    return false;
}

}  // namespace velkarin::json
