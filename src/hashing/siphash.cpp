// SipHash compression, finalisation and byte streaming, instantiated for the 1-3 and 2-4 round counts.
#include "hashing/siphash.hpp"

#include <bit>

namespace velkarin {

namespace {

// Holds references, so round() updates the hasher's words, or finish()'s local copies, in place.
struct SipState {
    uint64_t& v0;
    uint64_t& v1;
    uint64_t& v2;
    uint64_t& v3;

    // One SipRound of the SipHash standard; its order of steps and rotation counts fix the
    // results.
    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(uint64_t k0, uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher<C, D>::compress(uint64_t m) noexcept {
    SipState s{v0_, v1_, v2_, v3_};
    // Each message word is xored into v3 before the C rounds and into v0 after them.
    v3_ ^= m;
    for (int r = 0; r < C; ++r) s.round();
    v0_ ^= m;
}

template <int C, int D>
void SipHasher<C, D>::write_u8(uint8_t byte) noexcept {
    // Bytes fill the pending word from its low end, so it is little-endian on any host.
    tail_ |= uint64_t{byte} << (8 * tail_len_);
    ++total_len_;
    if (++tail_len_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_len_ = 0;
    }
}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const uint8_t> bytes) noexcept {
    // Pending bytes are completed first, so the whole-word loop starts on a word boundary of the
    // stream and split writes hash like one write.
    std::size_t pos = 0;
    while (pos < bytes.size() && tail_len_ != 0) write_u8(bytes[pos++]);
    // Whole words straight from the input; assembled byte by byte so that host order never matters.
    while (bytes.size() - pos >= 8) {
        uint64_t m = 0;
        for (std::size_t b = 0; b < 8; ++b) m |= uint64_t{bytes[pos + b]} << (8 * b);
        compress(m);
        pos += 8;
        // The bulk path bypasses write_u8, so the length is counted here.
        total_len_ += 8;
    }
    while (pos < bytes.size()) write_u8(bytes[pos++]);
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view text) noexcept {
    write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(uint64_t value) noexcept {
    for (int b = 0; b < 8; ++b) write_u8(static_cast<uint8_t>(value >> (8 * b)));
}

template <int C, int D>
uint64_t SipHasher<C, D>::finish() const noexcept {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    SipState s{v0, v1, v2, v3};
    // The pending bytes plus the length's low byte in the top byte. For "abc", that is those three
    // bytes with 3 above them.
    const uint64_t last = tail_ | (total_len_ << 56);
    v3 ^= last;
    for (int r = 0; r < C; ++r) s.round();
    v0 ^= last;
    v2 ^= 0xff;
    for (int r = 0; r < D; ++r) s.round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The definitions live only here, so other files can use just these two round counts.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace velkarin
