// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "binding/ref.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// One position's text: bytes viewed inside the held object (a `bytes` object, a long ASCII `str`)
// or in the packed ASCII texts, one of the decoded texts, or nothing (an item that is no text, or a
// `str` without a UTF-8 form).
struct ChoiceView {
    enum class Form : uint8_t { none, bytes, decoded };
    std::span<const uint8_t> bytes;
    size_t decoded_index = 0;
    Form form = Form::none;
};

// Short ASCII texts narrowed to bytes, back to back in blocks that never move, so a view into them
// stays valid while more are added.
class PackedAscii {
public:
    static constexpr size_t kBlockSize = size_t{1} << 16;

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

// Every item of the list, read as the native path reads a choice, each read once. Answers Ctrl-C
// every 256 items.
ChoiceViews read_choice_views(PyObject* list);

// Drops every held object in list order, sooner than the views' destruction would: the objects
// have left the cache since they were read, and the drops ask for them ahead.
void release_choices(ChoiceViews& choices);

}  // namespace velkarin
