// Whether memory for a given number of floats could be had at all: the test a row's declared
// length meets before its elements are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace velkarin {

// Rows up to this many floats (4 MB) are read without the test: an allocation that small failing
// fails the read itself just as soon.
constexpr uint64_t kFloatsHeldUnasked = uint64_t{1} << 20;

// False when `count` floats cannot be held: their byte count is past what one allocation may
// span (a vector's limit), or an allocation of that size fails now. The trial allocation is given
// back at once; on Linux a large one only reserves address space, which the kernel refuses when
// it could never be backed. This is the test `list(range(n))` makes through its preallocation.
inline bool room_for_floats(uint64_t count) noexcept {
    if (count <= kFloatsHeldUnasked) return true;
    if (count > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(float)) return false;
    void* trial = std::malloc(static_cast<size_t>(count) * sizeof(float));
    // The compiler may drop an allocation whose memory is never used; the empty asm uses it.
    asm volatile("" : : "r"(trial) : "memory");
    const bool had = trial != nullptr;
    std::free(trial);
    return had;
}

}  // namespace velkarin
