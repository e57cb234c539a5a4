// Many texts back to back in one buffer.
#include "text/packed_texts.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace velkarin {

PackedTexts::PackedTexts(PackedTexts&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      ends_(std::move(other.ends_)),
      ascii_(std::move(other.ascii_)) {
    other.ends_.clear();
    other.ascii_.clear();
}

PackedTexts& PackedTexts::operator=(PackedTexts&& other) noexcept {
    if (this != &other) {
        std::free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        used_ = std::exchange(other.used_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        ends_ = std::move(other.ends_);
        ascii_ = std::move(other.ascii_);
        other.ends_.clear();
        other.ascii_.clear();
    }
    return *this;
}

PackedTexts::~PackedTexts() { std::free(bytes_); }

// The buffer grows by realloc: a large block is moved by remapping its pages, not copied, so that
// growing never holds the old and the new buffer at once, and the room not yet written is never
// touched (it costs address space, not memory).
char* PackedTexts::room(uint64_t most) {
    if (most > capacity_ - used_) {
        if (most > UINT64_MAX / 2 - used_) throw std::bad_alloc();
        const uint64_t wanted = std::max({used_ + most, capacity_ * 2, uint64_t{4096}});
        void* grown = std::realloc(bytes_, wanted);
        if (grown == nullptr) throw std::bad_alloc();
        bytes_ = static_cast<char*>(grown);
        capacity_ = wanted;
    }
    return bytes_ + used_;
}

void PackedTexts::shrink_to_fit() {
    ends_.shrink_to_fit();
    ascii_.shrink_to_fit();
    if (used_ == capacity_) return;
    if (used_ == 0) {
        std::free(bytes_);
        bytes_ = nullptr;
        capacity_ = 0;
        return;
    }
    // Shrinking in place cannot fail in practice; if it does, the larger buffer stays.
    if (void* shrunk = std::realloc(bytes_, used_)) {
        bytes_ = static_cast<char*>(shrunk);
        capacity_ = used_;
    }
}

}  // namespace velkarin
