// Helpers shared by the kernels: common affixes, saturating arithmetic, carries and bit counts.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace velkarin {

// Returns `value` unchanged, but as a value the compiler cannot see into. Integer ands are
// reassociated freely, and the compiler may move a late operand (a vector compare's mask) onto a
// loop-carried chain that was meant to stay short; fencing the early part keeps the order written.
template <typename T>
[[gnu::always_inline]] inline T computed_here(T value) noexcept {
    asm("" : "+r"(value));
    return value;
}

constexpr uint64_t lowest_bit(uint64_t x) noexcept { return x & (~x + 1); }

template <typename CharT>
size_t common_prefix_length(std::span<const CharT> a, std::span<const CharT> b) noexcept {
    const size_t limit = a.size() < b.size() ? a.size() : b.size();
    size_t p = 0;
    while (p < limit && a[p] == b[p]) {
        ++p;
    }
    return p;
}

template <typename CharT>
size_t common_suffix_length(std::span<const CharT> a, std::span<const CharT> b) noexcept {
    const size_t limit = a.size() < b.size() ? a.size() : b.size();
    size_t s = 0;
    while (s < limit && a[a.size() - 1 - s] == b[b.size() - 1 - s]) {
        ++s;
    }
    return s;
}

// The two sequences with their common prefix and suffix removed; the suffix is taken from what the
// prefix left, so the two never overlap.
template <typename CharT>
struct StrippedPair {
    std::span<const CharT> s1;
    std::span<const CharT> s2;
    size_t prefix = 0;
    size_t suffix = 0;
};

// Always inlined, as are the other steps of a short pair's distance (the word-sized kernels, their
// match tables): a whole call costs a few dozen nanoseconds, and every call layer shows in it.
template <typename CharT>
[[gnu::always_inline]] inline StrippedPair<CharT> strip_common_affixes(std::span<const CharT> s1,
                                                                       std::span<const CharT> s2) noexcept {
    StrippedPair<CharT> r;
    r.prefix = common_prefix_length(s1, s2);
    s1 = s1.subspan(r.prefix);
    s2 = s2.subspan(r.prefix);
    r.suffix = common_suffix_length(s1, s2);
    r.s1 = s1.first(s1.size() - r.suffix);
    r.s2 = s2.first(s2.size() - r.suffix);
    return r;
}

constexpr uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

// floor(value) as an unsigned 64-bit bound: NaN and negatives give 0, 2^64 and above saturate.
inline uint64_t saturating_bound(double value) {
    if (!(value > 0.0)) return 0;  // NaN too
    const double floored = std::floor(value);
    if (floored >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(floored);
}

constexpr uint64_t saturating_mul(uint64_t a, uint64_t b) noexcept {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

// a + b + carry_in modulo 2^64 (carry_in is 0 or 1); carry_out receives the carry of the full
// addition. Both partial sums can carry, never both at once.
inline uint64_t add_with_carry(uint64_t a, uint64_t b, uint64_t carry_in, uint64_t& carry_out) noexcept {
    uint64_t partial = 0;
    uint64_t sum = 0;
    const bool first = __builtin_add_overflow(a, b, &partial);
    const bool second = __builtin_add_overflow(partial, carry_in, &sum);
    carry_out = static_cast<uint64_t>(first | second);
    return sum;
}

// The low `n` bits set, all 64 when n is 64 (a shift by 64 would be undefined).
constexpr uint64_t low_bits_mask(size_t n) noexcept {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

inline uint64_t popcount64(uint64_t x) noexcept { return static_cast<uint64_t>(std::popcount(x)); }

}  // namespace velkarin
