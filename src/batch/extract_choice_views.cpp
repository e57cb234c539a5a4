// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#include "batch/extract_choice_views.hpp"

#include <utility>

#include "batch/batch_elements.hpp"
#include "batch/prepared_query.hpp"
#include "binding/seq_conversion.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// Items read between two interruption points.
constexpr uint64_t kItemsPerCheck = 256;

// How far ahead of the item being read its successors' objects are fetched into the cache.
constexpr size_t kObjectsAhead = 8;

// The header of an object and the line after it, which hold a short text's type, length and
// characters.
void prefetch_object(const PyObject* object) {
    const auto* bytes = reinterpret_cast<const char*>(object);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
}

// Whether every code point is ASCII. One scalar pass: the code points were just stored by the
// interpreter four bytes at a time, and a vector load over several of those stores would wait for
// them to reach the cache.
bool all_ascii(std::span<const uint32_t> code_points) {
    uint32_t bits = 0;
    for (const uint32_t c : code_points) {
        bits |= c;
        // Keeps the loop scalar: vectorised, it would make exactly those wide loads.
        asm("" : "+r"(bits));
    }
    return bits < 0x80;
}

// An exact `str` of up to 64 code points or an exact `bytes` object, the usual choice, is read by
// one copy of its code points (or viewed), as a plain metric call reads it; every other item the
// way `text_elements` reads it. An ASCII text is tested on that copy and only then viewed through
// its UTF-8 form, which for ASCII is the string's own storage: nothing is converted twice.
ChoiceView read_view(PyObject* item, std::vector<SeqData>& decoded) {
    DirectInput input;
    std::optional<SeqData> text;
    if (input.read(item)) {
        if (!input.is_text()) return {input.u8(), 0, ChoiceView::Form::bytes};
        const std::span<const uint32_t> code_points = input.u32();
        if (all_ascii(code_points)) {
            Py_ssize_t size = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(item, &size);
            if (utf8 == nullptr) {
                PyErr_Clear();
                return {};
            }
            return {{reinterpret_cast<const uint8_t*>(utf8), static_cast<size_t>(size)}, 0, ChoiceView::Form::bytes};
        }
        // A lone surrogate has no UTF-8 form: the native path skips such a choice.
        if (has_surrogate(code_points)) return {};
        text.emplace(SeqData::U32(code_points.begin(), code_points.end()));
    } else {
        text = text_elements(item);
        if (!text) return {};
    }
    if (text->is_u8()) return {bytes_of(*text), 0, ChoiceView::Form::bytes};
    decoded.push_back(std::move(*text));
    return {{}, decoded.size() - 1, ChoiceView::Form::decoded};
}

}  // namespace

// Every item is held before any is read: reading can run the collector (the encoding error of a
// lone surrogate allocates), whose finalizers may shrink the list under a loop that still reads it
// by position. The objects lie anywhere in memory and a long list outgrows the cache between the
// two passes, so each pass asks for the objects a few positions ahead of the one it works on.
ChoiceViews read_choice_views(PyObject* list) {
    const auto size = static_cast<size_t>(PyList_Size(list));
    ChoiceViews choices{std::vector<ChoiceView>(size), {}, std::vector<py::Ref>(size)};
    for (size_t i = 0; i < size; ++i) {
        if (i + kObjectsAhead < size) {
            __builtin_prefetch(PyList_GetItem(list, static_cast<Py_ssize_t>(i + kObjectsAhead)), 1);
        }
        choices.held[i] = py::Ref::borrow(PyList_GetItem(list, static_cast<Py_ssize_t>(i)));
    }
    for (size_t i = 0; i < size; ++i) {
        parallel::interruption_point_every(i, kItemsPerCheck);
        if (i + kObjectsAhead < size) prefetch_object(choices.held[i + kObjectsAhead].get());
        choices.views[i] = read_view(choices.held[i].get(), choices.decoded);
        if (choices.views[i].form == ChoiceView::Form::none) choices.held[i] = py::Ref();
    }
    return choices;
}

}  // namespace velkarin
