// Floats in memory that the kernel is asked to back with 2 MB pages.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velkarin {

// A scan of every row of a large block reads many rows at once; on 4 KB pages those streams miss
// the address translation cache at nearly every page, which halves what one core reads a second.
// Blocks of 2 MB or more are therefore placed on 2 MB boundaries and marked for large pages (a hint
// the kernel may ignore); smaller ones are plain allocations.
class LargePageFloats {
public:
    LargePageFloats() = default;
    // Room for `size` floats, left unwritten: the owner writes each in its place once.
    explicit LargePageFloats(size_t size) : size_(size) {
        if (size_ == 0) return;
        // The byte count rounded up to whole large pages must not wrap around.
        if (size_ > (std::numeric_limits<size_t>::max() - kLargePage) / sizeof(float)) throw std::bad_alloc();
        const size_t bytes = size_ * sizeof(float);
        if (bytes >= kLargePage) {
            const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
            data_ = static_cast<float*>(std::aligned_alloc(kLargePage, rounded));
#if defined(__linux__)
            if (data_ != nullptr) madvise(data_, rounded, MADV_HUGEPAGE);
#endif
        } else {
            data_ = static_cast<float*>(std::malloc(bytes));
        }
        if (data_ == nullptr) throw std::bad_alloc();
    }
    LargePageFloats(LargePageFloats&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    LargePageFloats& operator=(LargePageFloats&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    LargePageFloats(const LargePageFloats&) = delete;
    LargePageFloats& operator=(const LargePageFloats&) = delete;
    ~LargePageFloats() { std::free(data_); }

    float* data() noexcept { return data_; }
    const float* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }

private:
    static constexpr size_t kLargePage = size_t{2} << 20;
    float* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace velkarin
