// SipHash with compile-time round counts: SipHash-1-3 keys the record hashes, SipHash-2-4 is the reference variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velkarin {

// Streaming SipHash-c-d over a 128-bit key (k0, k1). Bytes may arrive in pieces of any size; the
// result equals the hash of their concatenation.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
public:
    SipHasher(uint64_t k0, uint64_t k1) noexcept;

    void write(std::span<const uint8_t> bytes) noexcept;
    void write(std::string_view text) noexcept;
    void write_u8(uint8_t byte) noexcept;
    // Eight bytes, least significant first, whatever the host order.
    void write_u64_le(uint64_t value) noexcept;

    uint64_t finish() const noexcept;

private:
    void compress(uint64_t m) noexcept;

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;         // pending bytes of an unfinished 8-byte word, little-endian
    std::size_t tail_len_ = 0;  // number of pending bytes, 0 to 7
    uint64_t total_len_ = 0;    // only its low 8 bits enter the final word
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

}  // namespace velkarin
