// Unsigned 32-bit numbers in LEB128: seven bits a byte, low bits first, the top bit set on every
// byte but the last. Small numbers take one byte.
#pragma once

#include <cstdint>
#include <vector>

namespace velkarin {

inline void write_leb128(std::vector<uint8_t>& bytes, uint32_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
}

// Reads one number at `at` and moves `at` past it. The bytes must hold a whole number.
inline uint32_t read_leb128(const uint8_t*& at) noexcept {
    uint32_t value = 0;
    unsigned shift = 0;
    while (true) {
        const uint8_t byte = *at++;
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
        shift += 7;
    }
}

}  // namespace velkarin
