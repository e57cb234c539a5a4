// Parsed JSON values kept in one arena: fixed-size nodes that refer to their children by index.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin::json {

enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// One value in sixteen bytes. A container's children are contiguous in the arena: an array's
// elements in order, an object's members as (key string, value) pairs.
struct Node {
    uint64_t head = 0;     // kind in the low byte, above it the string's bytes or the children's count
    uint64_t payload = 0;  // the bool, the number's bits, a string's byte offset, a container's first child

    static constexpr unsigned kCountShift = 8;

    Kind kind() const { return static_cast<Kind>(head & 0xFF); }
    uint64_t count() const { return head >> kCountShift; }

    static Node make(Kind kind, uint64_t count, uint64_t payload) {
        return Node{(count << kCountShift) | static_cast<uint64_t>(kind), payload};
    }
};

// Every value read for one owner (the metadata of an index, or one filter text). Objects are
// either kept as written (members in text order, duplicates included) or sorted by key bytes
// with the last occurrence of each key kept.
struct Arena {
    std::vector<Node> nodes;
    std::string bytes;
    bool sorted_objects = false;
};

// A read-only handle on one value of an arena; valid while the arena is neither changed nor moved.
class Value {
public:
    Value() = default;
    Value(const Arena* arena, uint64_t index) : arena_(arena), index_(index) {}

    uint64_t index() const { return index_; }
    Kind kind() const { return node().kind(); }
    bool is_number() const {
        const Kind k = kind();
        return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
    }
    bool as_bool() const { return node().payload != 0; }
    uint64_t as_unsigned() const { return node().payload; }
    int64_t as_signed() const { return static_cast<int64_t>(node().payload); }
    double as_float() const {
        double value;
        std::memcpy(&value, &node().payload, sizeof value);
        return value;
    }
    // Every number form as the nearest f64.
    double as_f64() const {
        switch (kind()) {
            case Kind::Unsigned: return static_cast<double>(as_unsigned());
            case Kind::Signed: return static_cast<double>(as_signed());
            default: return as_float();
        }
    }
    std::string_view as_string() const {
        const Node& n = node();
        return std::string_view(arena_->bytes.data() + n.payload, n.count());
    }

    // Elements of an array, members of an object.
    uint64_t size() const { return node().count(); }
    Value element(uint64_t i) const { return Value(arena_, node().payload + i); }
    std::string_view key(uint64_t i) const { return Value(arena_, node().payload + 2 * i).as_string(); }
    Value member(uint64_t i) const { return Value(arena_, node().payload + 2 * i + 1); }

    // The value under `key` of an object (the last one when an unsorted object repeats the key).
    std::optional<Value> find(std::string_view key) const;

private:
    const Node& node() const { return arena_->nodes[index_]; }

    const Arena* arena_ = nullptr;
    uint64_t index_ = 0;
};

// Follows a dotted path through nested objects; absent as soon as a step is not an object or has
// no such key. Every piece between dots counts, the empty ones included.
std::optional<Value> metadata_path_lookup(Value value, std::string_view path);

// Equality of scalars: same kind, numbers as f64, strings byte for byte; arrays and objects never.
bool json_scalar_equal(Value a, Value b);

}  // namespace velkarin::json
