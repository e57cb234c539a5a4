// The cutoff the parallel parts of one extraction share: raised by any part, never lowered.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace velkarin {

// The bits of a non-negative f64 in one atomic word. For non-negative values the order of the bit
// patterns as unsigned integers is the order of the numbers, so raising is an integer maximum.
class SharedCutoff {
public:
    explicit SharedCutoff(double start) : bits_(std::bit_cast<uint64_t>(start > 0.0 ? start : 0.0)) {}

    double load() const noexcept { return std::bit_cast<double>(bits_.load(std::memory_order_relaxed)); }

    void raise(double value) noexcept {
        // -0.0 has its sign bit set and would compare above every positive score as raw bits.
        if (!(value > 0.0)) return;
        const uint64_t wanted = std::bit_cast<uint64_t>(value);
        uint64_t current = bits_.load(std::memory_order_relaxed);
        while (current < wanted && !bits_.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
        }
    }

private:
    std::atomic<uint64_t> bits_;
};

}  // namespace velkarin
