// The items of a long list read once, under the interpreter lock, into native text the pool can score.
#include "batch/extract_choice_views.hpp"

#include <utility>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "batch/batch_elements.hpp"
#include "batch/prepared_query.hpp"
#include "binding/seq_conversion.hpp"
#include "kernels/common.hpp"
#include "parallel/interruption.hpp"

namespace velkarin {
namespace {

// Items read between two interruption points.
constexpr uint64_t kItemsPerCheck = 256;

// How far ahead of the item being read its successors' objects are fetched into the cache.
constexpr size_t kObjectsAhead = 8;

// How far ahead of the reference being dropped its successors' objects are fetched: that loop does
// little else, so it reaches the objects sooner than the reading does.
constexpr size_t kDropsAhead = 32;

// The header of an object and the line after it, which hold a short text's type, length and
// characters.
void prefetch_object(const PyObject* object) {
    const auto* bytes = reinterpret_cast<const char*>(object);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
}

// Narrows the first `size` code points of the buffer into out[0, size) and answers whether every
// one of them is ASCII (when not, `out` holds nothing of use). Whole vectors of the buffer, 64
// bytes of `out` written: a loop ending at the length would be mispredicted on choices of mixed
// lengths. The elements past `size` are narrowed too and never kept.
bool narrow_ascii(std::span<const uint32_t, DirectInput::kCapacity> buffer, size_t size, uint8_t* out) {
#if defined(__AVX2__)
    static_assert(DirectInput::kCapacity == 64);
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

// An exact `str` of up to 64 code points or an exact `bytes` object, the usual choice, is read by
// one copy of its code points (or viewed), as a plain metric call reads it; every other item the
// way `text_elements` reads it. An ASCII text is narrowed from that copy into the packed texts in
// the same pass that tests it: one library call per choice, and the pool reads the texts from
// consecutive memory.
ChoiceView read_view(PyObject* item, DirectInput& input, std::vector<SeqData>& decoded, PackedAscii& packed) {
    std::optional<SeqData> text;
    if (input.read(item)) {
        if (!input.is_text()) return {input.u8(), 0, ChoiceView::Form::bytes};
        const std::span<const uint32_t> code_points = input.u32();
        if (narrow_ascii(input.code_point_buffer(), code_points.size(), packed.room(DirectInput::kCapacity))) {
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
    // One copy buffer for the whole list, value-initialised: the narrowing reads it whole.
    DirectInput input{};
    for (size_t i = 0; i < size; ++i) {
        parallel::interruption_point_every(i, kItemsPerCheck);
        if (i + kObjectsAhead < size) prefetch_object(choices.held[i + kObjectsAhead].get());
        const ChoiceView& view =
            choices.views.emplace_back(read_view(choices.held[i].get(), input, choices.decoded, choices.packed));
        if (view.form == ChoiceView::Form::none) choices.held[i] = py::Ref();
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
