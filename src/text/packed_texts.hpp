// Many texts back to back in one buffer, each found by its end offset: a corpus held once, without a
// string header or an allocation of its own per text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace velkarin {

class PackedTexts {
public:
    PackedTexts() = default;
    PackedTexts(PackedTexts&& other) noexcept;
    PackedTexts& operator=(PackedTexts&& other) noexcept;
    PackedTexts(const PackedTexts&) = delete;
    PackedTexts& operator=(const PackedTexts&) = delete;
    ~PackedTexts();

    uint64_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    std::string_view operator[](uint64_t i) const noexcept {
        const uint64_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_ + begin, ends_[i] - begin);
    }
    // Whether text i is all ASCII, known from its commit: a scan that needs the code-point length of
    // many texts then has it without reading their bytes.
    bool is_ascii(uint64_t i) const noexcept { return ascii_[i] != 0; }
    // The bytes of all texts together.
    uint64_t byte_size() const noexcept { return used_; }

    // Room at the end for the next text, of at most `most` bytes (throws std::bad_alloc); `commit`
    // then ends that text after the bytes actually written. The room is valid until the next call.
    char* room(uint64_t most);
    // May throw std::bad_alloc: the offsets can outgrow their reservation (a sequence's length is
    // only a hint). The end is stored before the bytes count as used, so a failure changes nothing.
    void commit(uint64_t bytes) {
        ascii_.push_back(is_ascii_text(std::string_view(bytes_ + used_, bytes)) ? 1 : 0);
        try {
            ends_.push_back(used_ + bytes);
        } catch (...) {
            ascii_.pop_back();
            throw;
        }
        used_ += bytes;
    }
    void push_back(std::string_view text) {
        char* at = room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        commit(text.size());
    }
    // Sizes the offsets for `count` texts in all (a hint).
    void reserve(uint64_t count) {
        ends_.reserve(count);
        ascii_.reserve(count);
    }
    // Gives back the room reserved while appending.
    void shrink_to_fit();

private:
    char* bytes_ = nullptr;  // malloc'd, so that growing can be a realloc
    uint64_t used_ = 0;
    uint64_t capacity_ = 0;
    std::vector<uint64_t> ends_;  // per text: one past its last byte (the next one's first)
    std::vector<uint8_t> ascii_;  // per text: 1 when every byte is below 0x80
};

}  // namespace velkarin
