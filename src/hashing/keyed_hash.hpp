// Randomly keyed SipHash-1-3 hashers for maps whose iteration order must not be predictable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hashing/siphash.hpp"

namespace velkarin {

struct SipKeys {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// The calling thread's keys, drawn from the system's random source on its first call; each call
// then advances the first key by one, so two maps made one after the other never share a key.
SipKeys next_map_sip_keys();

// Each map holds the keys it was made with; copies of the map keep them.
template <typename CharT>
struct SipSpanHash {
    SipKeys keys = next_map_sip_keys();

    size_t operator()(std::span<const CharT> elements) const noexcept {
        SipHasher13 hasher(keys.k0, keys.k1);
        hasher.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(elements.data()),
                                              elements.size_bytes()));
        return static_cast<size_t>(hasher.finish());
    }
};

struct SipU64Hash {
    SipKeys keys = next_map_sip_keys();

    size_t operator()(uint64_t value) const noexcept {
        SipHasher13 hasher(keys.k0, keys.k1);
        hasher.write_u64_le(value);
        return static_cast<size_t>(hasher.finish());
    }
};

}  // namespace velkarin
