// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#include "batch/extract_choice_views.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "batch/batch_elements.hpp"
#include "batch/choice_score.hpp"
#include "batch/prepared_query.hpp"
#include "binding/seq_conversion.hpp"
#include "binding/stored_ascii.hpp"
#include "kernels/common.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// Items held together and then read, while their objects are in the cache.
constexpr size_t kItemsPerChunk = 64;

// Items read between two looks at the clock for an interruption point: a whole number of chunks.
constexpr size_t kItemsPerCheck = 256;
static_assert(kItemsPerCheck % kItemsPerChunk == 0);

// How far ahead of the reference being dropped its successors' objects are fetched: that loop does
// little else, so it reaches the objects sooner than the reading does.
constexpr size_t kDropsAhead = 32;

// Narrows the first `size` code points of the buffer into out[0, size) and answers whether every
// one of them is ASCII (when not, `out` holds nothing of use). Whole vectors of the buffer, 64
// bytes of `out` written: a loop ending at the length would be mispredicted on choices of mixed
// lengths. The elements past `size` are narrowed too and never kept.
bool narrow_ascii(std::span<const uint32_t, DirectInput::kCapacity> buffer, size_t size, uint8_t* out) {
#if defined(__AVX2__)
    static_assert(DirectInput::kCapacity == 64 && PackedAscii::kRoom == 64);
    // Undoes the interleaving of the two packs, which work within each 128-bit half.
    const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i byte_max = _mm256_set1_epi32(0xff);
    uint64_t high_bits = 0;
    for (size_t half = 0; half < 64; half += 32) {
        if (half != 0 && size <= 32) break;
        // Every code point beyond one byte held at 0xff, which the signed packs keep as it is: a
        // byte's high bit then tells every code point beyond ASCII.
        const auto words = [&](size_t k) {
            const auto* at = reinterpret_cast<const __m256i*>(buffer.data() + half + 8 * k);
            return _mm256_min_epu32(_mm256_loadu_si256(at), byte_max);
        };
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packus_epi32(words(0), words(1)), _mm256_packus_epi32(words(2), words(3))),
            in_order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + half), bytes);
        high_bits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(bytes))} << half;
    }
    return (high_bits & low_bits_mask(size)) == 0;
#else
    uint32_t bits = 0;
    for (size_t i = 0; i < size; ++i) {
        bits |= buffer[i];
        out[i] = static_cast<uint8_t>(buffer[i]);
    }
    return bits < 0x80;
#endif
}

// Copies up to 64 bytes by two loads of the widest size that fits, overlapping in the middle: a
// few predictable branches by size class, where a library copy is a call and a byte loop ends at
// each length. Reads nothing past the text, which ends inside another object's memory.
void copy_short(std::span<const uint8_t> text, uint8_t* out) {
    const size_t size = text.size();
    const uint8_t* in = text.data();
    const auto both_ends = [&]<size_t width>() {
        std::array<uint8_t, width> head;
        std::array<uint8_t, width> tail;
        std::memcpy(head.data(), in, width);
        std::memcpy(tail.data(), in + size - width, width);
        std::memcpy(out, head.data(), width);
        std::memcpy(out + size - width, tail.data(), width);
    };
    if (size >= 32) {
        both_ends.template operator()<32>();
    } else if (size >= 16) {
        both_ends.template operator()<16>();
    } else if (size >= 8) {
        both_ends.template operator()<8>();
    } else if (size >= 4) {
        both_ends.template operator()<4>();
    } else {
        for (size_t i = 0; i < size; ++i) out[i] = in[i];
    }
}

// The text as decoded elements: kept as bytes when they are, else added to the decoded texts.
ChoiceView view_of(SeqData text, std::vector<SeqData>& decoded) {
    if (text.is_u8()) return ChoiceView::of_bytes(bytes_of(text));
    decoded.push_back(std::move(text));
    return ChoiceView::of_decoded(decoded.size() - 1);
}

// The usual choice, read without running any Python code (nothing of a text of more than 64
// elements whose length is out of reach; shorter ones are refused by the scoring's length test,
// without a branch that their lengths would mispredict): an exact `str` that the interpreter
// stores as ASCII is copied from its own bytes when it has up to 64 characters, else viewed there; any other exact `str` of up
// to 64 code points or an exact `bytes` object is read by one copy of its code points (or viewed),
// as a plain metric call reads it, and an ASCII one narrowed from that copy in the same pass that
// tests it. Either way one library call per choice, and the pool reads the texts from consecutive
// memory. Nothing for every other item.
std::optional<ChoiceView> read_direct(PyObject* item, const LengthRange& reach, DirectInput& input,
                                      ChoiceViews& choices) {
    PackedAscii& packed = choices.packed;
    if (const auto ascii = py::stored_ascii(item)) {
        // A longer text is read where it lies (the held object keeps it), or not at all.
        if (ascii->size() > PackedAscii::kRoom) {
            return reach.contains(ascii->size()) ? ChoiceView::of_bytes(*ascii) : ChoiceView{};
        }
        copy_short(*ascii, packed.room(PackedAscii::kRoom));
        return ChoiceView::of_bytes(packed.keep(ascii->size()));
    }
    if (!reach.everything()) {
        const std::optional<uint64_t> size = text_element_count(item);
        if (size && *size > PackedAscii::kRoom && !reach.contains(*size)) return ChoiceView{};
    }
    if (!input.read(item)) return std::nullopt;
    if (!input.is_text()) return ChoiceView::of_bytes(input.u8());
    const std::span<const uint32_t> code_points = input.u32();
    if (narrow_ascii(input.code_point_buffer(), code_points.size(), packed.room(PackedAscii::kRoom))) {
        return ChoiceView::of_bytes(packed.keep(code_points.size()));
    }
    // A lone surrogate has no UTF-8 form: the native path skips such a choice.
    if (has_surrogate(code_points)) return ChoiceView{};
    return view_of(SeqData(SeqData::U32(code_points.begin(), code_points.end())), choices.decoded);
}

// Every other item, the way `text_elements` reads it, which may run Python code.
ChoiceView read_general(PyObject* item, std::vector<SeqData>& decoded) {
    std::optional<SeqData> text = text_elements(item);
    if (!text) return {};
    return view_of(std::move(*text), decoded);
}

// Holds the list's items from the first not yet held up to position `end`. The list cannot have
// become shorter meanwhile (nothing that could change it has run), but should it have, the reading
// ends where the list does.
void hold_items(PyObject* list, size_t end, std::vector<py::Ref>& held) {
    for (size_t i = held.size(); i < end; ++i) {
        PyObject* item = PyList_GetItem(list, static_cast<Py_ssize_t>(i));
        if (item == nullptr) {
            PyErr_Clear();
            return;
        }
        held.push_back(py::Ref::borrow(item));
    }
}

}  // namespace

void PackedAscii::add_block() {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize));
    used_ = 0;
}

// The items are held a chunk at a time, each chunk just before it is read, so that reading finds
// the objects in the cache. Every choice is still the item the list held when the reading began:
// no Python code runs while a chunk is read directly, and before anything that may run some (an
// item read the general way, which may run the collector and its finalizers, or an interruption
// point, which may run a signal handler) every remaining item is held.
ChoiceViews read_choice_views(PyObject* list, const LengthRange& reach) {
    // A handler run here changes the list before any of it is read.
    parallel::interruption_point();
    const auto size = static_cast<size_t>(PyList_Size(list));
    // Filled in order rather than made at full size: clearing every slot first would be one more
    // write pass over megabytes for a long list.
    ChoiceViews choices;
    choices.views.reserve(size);
    choices.held.reserve(size);
    // One copy buffer for the whole list, value-initialised: the narrowing reads it whole.
    DirectInput input{};
    for (size_t first = 0; first < size; first += kItemsPerChunk) {
        if (first % kItemsPerCheck == 0 && parallel::interruption_due()) {
            hold_items(list, size, choices.held);
            parallel::interruption_point();
        }
        hold_items(list, std::min(size, first + kItemsPerChunk), choices.held);
        const size_t last = std::min(first + kItemsPerChunk, choices.held.size());
        for (size_t i = first; i < last; ++i) {
            PyObject* item = choices.held[i].get();
            std::optional<ChoiceView> view = read_direct(item, reach, input, choices);
            if (!view) {
                hold_items(list, size, choices.held);
                view = read_general(item, choices.decoded);
            }
            choices.views.push_back(*view);
            if (view->form() == ChoiceView::Form::none) choices.held[i] = py::Ref();
        }
        if (last < first + kItemsPerChunk) break;
    }
    return choices;
}

void release_choices(ChoiceViews& choices) {
    std::vector<py::Ref>& held = choices.held;
    for (size_t i = 0; i < held.size(); ++i) {
        if (i + kDropsAhead < held.size()) __builtin_prefetch(held[i + kDropsAhead].get(), 1);
        held[i] = py::Ref();
    }
}

}  // namespace velkarin
