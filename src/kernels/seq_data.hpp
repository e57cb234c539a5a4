// A string-like argument as a sequence of elements at one of three widths, and visits at that width.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velkarin {

// One converted argument. `U8` views the bytes of an all-ASCII `str` or of a `bytes` object without
// copying: it stays valid only while that object is held. `U32` holds the code points of a `str`
// with a non-ASCII character; `U64` the elements of any other iterable.
class SeqData {
public:
    using U8 = std::span<const uint8_t>;
    using U32 = std::vector<uint32_t>;
    using U64 = std::vector<uint64_t>;

    SeqData() = default;
    explicit SeqData(U8 view) : data_(view) {}
    explicit SeqData(U32 owned) : data_(std::move(owned)) {}
    explicit SeqData(U64 owned) : data_(std::move(owned)) {}

    size_t size() const {
        return std::visit([](const auto& elements) { return elements.size(); }, data_);
    }
    bool is_u8() const { return std::holds_alternative<U8>(data_); }
    bool is_u32() const { return std::holds_alternative<U32>(data_); }
    bool is_u64() const { return std::holds_alternative<U64>(data_); }
    // 1, 4 or 8 bytes per element.
    size_t width() const { return is_u8() ? 1 : is_u32() ? 4 : 8; }

    // Calls `f(std::span<const CharT>)` with the elements at their own width.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit(
            [&](const auto& elements) {
                using CharT = typename std::remove_cvref_t<decltype(elements)>::value_type;
                return f(std::span<const std::remove_const_t<CharT>>(elements.data(), elements.size()));
            },
            data_);
    }

private:
    std::variant<U8, U32, U64> data_;
};

// The elements zero-extended to a wider type.
template <class Wide, class Narrow>
std::vector<Wide> widen(std::span<const Narrow> elements) {
    return std::vector<Wide>(elements.begin(), elements.end());
}

// Calls `f(span<const T>, span<const T>)` on both sequences at the wider of their two widths; the
// narrower side is copied zero-extended first. The first argument stays first.
template <class F>
decltype(auto) visit_widened(const SeqData& a, const SeqData& b, F&& f) {
    return a.visit([&](auto first) -> decltype(auto) {
        return b.visit([&](auto second) -> decltype(auto) {
            using A = typename std::remove_cvref_t<decltype(first)>::value_type;
            using B = typename std::remove_cvref_t<decltype(second)>::value_type;
            if constexpr (std::is_same_v<A, B>) {
                return f(first, second);
            } else if constexpr (sizeof(A) < sizeof(B)) {
                const std::vector<B> wide = widen<B>(first);
                return f(std::span<const B>(wide), second);
            } else {
                const std::vector<A> wide = widen<A>(second);
                return f(first, std::span<const A>(wide));
            }
        });
    });
}

}  // namespace velkarin
