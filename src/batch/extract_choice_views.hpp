// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "binding/ref.hpp"
#include "kernels/seq_data.hpp"

namespace velkarin {

// One position's text: bytes viewed inside the held object (a `bytes` object or an ASCII `str`),
// one of the decoded texts, or nothing (an item that is no text, or a `str` without a UTF-8 form).
struct ChoiceView {
    enum class Form : uint8_t { none, bytes, decoded };
    std::span<const uint8_t> bytes;
    size_t decoded_index = 0;
    Form form = Form::none;
};

struct ChoiceViews {
    std::vector<ChoiceView> views;
    // The code points of the items with a character beyond ASCII.
    std::vector<SeqData> decoded;
    // A reference to each object with a view: a viewed buffer stays valid, and the result is the
    // very object that was scored, whatever other threads do to the list meanwhile.
    std::vector<py::Ref> held;
};

// Every item of the list, read as the native path reads a choice, each read once. Answers Ctrl-C
// every 256 items.
ChoiceViews read_choice_views(PyObject* list);

}  // namespace velkarin
