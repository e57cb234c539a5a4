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

// Narrows the code points into `out` and answers whether every one is ASCII (when not, `out` holds
// nothing of use). One scalar pass: the code points were just stored by the interpreter four bytes
// at a time, and a vector load over several of those stores would wait for them to reach the cache.
bool narrow_ascii(std::span<const uint32_t> code_points, uint8_t* out) {
    uint32_t bits = 0;
    for (const uint32_t c : code_points) {
        bits |= c;
        // Keeps the loop scalar: vectorised, it would make exactly those wide loads.
        asm("" : "+r"(bits));
        *out++ = static_cast<uint8_t>(c);
    }
    return bits < 0x80;
}

// An exact `str` of up to 64 code points or an exact `bytes` object, the usual choice, is read by
// one copy of its code points (or viewed), as a plain metric call reads it; every other item the
// way `text_elements` reads it. An ASCII text is narrowed from that copy into the packed texts in
// the same pass that tests it: one library call per choice, and the pool reads the texts from
// consecutive memory.
ChoiceView read_view(PyObject* item, std::vector<SeqData>& decoded, PackedAscii& packed) {
    DirectInput input;
    std::optional<SeqData> text;
    if (input.read(item)) {
        if (!input.is_text()) return {input.u8(), 0, ChoiceView::Form::bytes};
        const std::span<const uint32_t> code_points = input.u32();
        if (narrow_ascii(code_points, packed.room(code_points.size()))) {
            return {packed.keep(code_points.size()), 0, ChoiceView::Form::bytes};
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

void PackedAscii::add_block() {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize));
    used_ = 0;
}

// Every item is held before any is read: reading can run the collector (the encoding error of a
// lone surrogate allocates), whose finalizers may shrink the list under a loop that still reads it
// by position. The objects lie anywhere in memory and a long list outgrows the cache between the
// two passes, so each pass asks for the objects a few positions ahead of the one it works on.
ChoiceViews read_choice_views(PyObject* list) {
    const auto size = static_cast<size_t>(PyList_Size(list));
    // Filled in order rather than made at full size: clearing every slot first would be one more
    // write pass over megabytes for a long list.
    ChoiceViews choices;
    choices.views.reserve(size);
    choices.held.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (i + kObjectsAhead < size) {
            __builtin_prefetch(PyList_GetItem(list, static_cast<Py_ssize_t>(i + kObjectsAhead)), 1);
        }
        choices.held.push_back(py::Ref::borrow(PyList_GetItem(list, static_cast<Py_ssize_t>(i))));
    }
    for (size_t i = 0; i < size; ++i) {
        parallel::interruption_point_every(i, kItemsPerCheck);
        if (i + kObjectsAhead < size) prefetch_object(choices.held[i + kObjectsAhead].get());
        const ChoiceView& view =
            choices.views.emplace_back(read_view(choices.held[i].get(), choices.decoded, choices.packed));
        if (view.form == ChoiceView::Form::none) choices.held[i] = py::Ref();
    }
    return choices;
}

}  // namespace velkarin
