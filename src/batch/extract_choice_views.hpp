// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "batch/choice_score.hpp"
#include "binding/ref.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// One position's text: bytes viewed inside the held object (a `bytes` object, a long ASCII `str`)
// or in the packed ASCII texts, one of the decoded texts, or nothing (an item that is no text, or a
// `str` without a UTF-8 form). Sixteen bytes, the form in the top bits of the size (no object
// holds 2^62 bytes): a long list has one per item, written once and read once more by the pool.
class ChoiceView {
public:
    enum class Form : uint8_t { none, bytes, decoded };

    ChoiceView() = default;
    static ChoiceView of_bytes(std::span<const uint8_t> bytes) noexcept {
        return ChoiceView(bytes.data(), bytes.size(), Form::bytes);
    }
    static ChoiceView of_decoded(size_t index) noexcept { return ChoiceView(nullptr, index, Form::decoded); }

    Form form() const noexcept { return static_cast<Form>(size_and_form_ >> kFormShift); }
    std::span<const uint8_t> bytes() const noexcept { return {data_, size_and_form_ & kSizeMask}; }
    size_t decoded_index() const noexcept { return size_and_form_ & kSizeMask; }

private:
    static constexpr unsigned kFormShift = 62;
    static constexpr uint64_t kSizeMask = (uint64_t{1} << kFormShift) - 1;

    ChoiceView(const uint8_t* data, size_t size, Form form) noexcept
        : data_(data), size_and_form_(uint64_t{size} | uint64_t{static_cast<uint8_t>(form)} << kFormShift) {}

    const uint8_t* data_ = nullptr;
    uint64_t size_and_form_ = 0;
};
static_assert(sizeof(ChoiceView) <= 16);

// Short ASCII texts as bytes (copied, or narrowed from their code points), back to back in blocks
// that never move, so a view into them stays valid while more are added.
class PackedAscii {
public:
    static constexpr size_t kBlockSize = size_t{1} << 16;
    // The room one text is given, read and written whole by the vector tests: the longest text
    // packed.
    static constexpr size_t kRoom = 64;

    // Room for `size` bytes (at most kBlockSize) at the end of the current block, a new block
    // when it has too little left.
    uint8_t* room(size_t size) {
        if (blocks_.empty() || kBlockSize - used_ < size) add_block();
        return blocks_.back().get() + used_;
    }
    // Keeps the `size` bytes last written into `room`, returning them.
    std::span<const uint8_t> keep(size_t size) noexcept {
        const uint8_t* text = blocks_.back().get() + used_;
        used_ += size;
        return {text, size};
    }

private:
    void add_block();

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t used_ = kBlockSize;
};

struct ChoiceViews {
    std::vector<ChoiceView> views;
    PackedAscii packed;
    // The code points of the items with a character beyond ASCII.
    std::vector<SeqData> decoded;
    // A reference to each object with a view: a viewed buffer stays valid, and the result is the
    // very object that was scored, whatever other threads do to the list meanwhile.
    std::vector<py::Ref> held;
};

// Every item of the list, read as the native path reads a choice, each read once; a text of more
// than 64 elements whose length lies outside `reach` gets no view, is not copied and is not held. Answers Ctrl-C every 256
// items.
ChoiceViews read_choice_views(PyObject* list, const LengthRange& reach);

// Drops every held object in list order, sooner than the views' destruction would: the objects
// have left the cache since they were read, and the drops ask for them ahead.
void release_choices(ChoiceViews& choices);

}  // namespace velkarin
