// String-like arguments as element sequences of three widths, processors and missing values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/ref.hpp"
#include "kernels/seq_data.hpp"
#include "kernels/vector_lanes.hpp"

namespace velkarin {

// Converts a `str`, `bytes` or other iterable; raises TypeError "expected str, bytes, or sequence"
// for anything else. Throws py::ErrorAlreadySet with the Python error set.
SeqData extract_seq_data(PyObject* obj);

// Helpers over code points just copied out of a `str`, read a vector at a time.
#if defined(__AVX2__)
namespace code_point_vectors {

// The OR of `f(vector)` over all vectors of the code points.
template <class F>
__m256i or_over(std::span<const uint32_t> code_points, F f) noexcept {
    __m256i acc = _mm256_setzero_si256();
    for (size_t i = 0; i < code_points.size(); i += 8) {
        acc = _mm256_or_si256(acc, f(load_u32_lanes(code_points.data() + i, code_points.size() - i)));
    }
    return acc;
}

}  // namespace code_point_vectors
#endif

// The OR of the code points: below 128 for ASCII, below 256 when bytes can hold them.
inline uint32_t bits_of(std::span<const uint32_t> code_points) noexcept {
#if defined(__AVX2__)
    const __m256i acc = code_point_vectors::or_over(code_points, [](__m256i v) { return v; });
    __m128i half = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    half = _mm_or_si128(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_or_si128(half, _mm_shuffle_epi32(half, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(half));
#else
    uint32_t bits = 0;
    for (const uint32_t code : code_points) bits |= code;
    return bits;
#endif
}

// A lone surrogate, U+D800 to U+DFFF: a code point the UTF-8 form refuses.
inline bool is_surrogate(uint32_t code) noexcept { return code - 0xD800u < 0x800u; }

// Whether a lone surrogate is among the code points.
inline bool has_surrogate(std::span<const uint32_t> code_points) noexcept {
#if defined(__AVX2__)
    const __m256i acc = code_point_vectors::or_over(code_points, [](__m256i v) {
        return _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(0xFFFFF800u))),
                                  _mm256_set1_epi32(0xD800));
    });
    return !_mm256_testz_si256(acc, acc);
#else
    bool found = false;
    for (const uint32_t code : code_points) found |= is_surrogate(code);
    return found;
#endif
}

// One input of a pair read in place: an exact `str` of at most `kCapacity` code points, copied here
// (so no UTF-8 form is attached to the string for the rest of its life), or an exact `bytes`
// object, viewed. Reading runs no Python code, allocates nothing and leaves no error pending.
// Inline, as is DirectPair: the whole plain call is a few dozen nanoseconds, and every call and
// spilled argument shows in it.
class DirectInput {
public:
    static constexpr size_t kCapacity = 64;

    // False when the object needs `extract_seq_data`: another type or a longer string. A string
    // holding a lone surrogate (whose encoding error that conversion raises) is turned away by
    // `scan` instead.
    bool read(PyObject* obj) noexcept {
        if (PyUnicode_CheckExact(obj)) return read_text(obj);
        if (PyBytes_CheckExact(obj)) return read_bytes(obj);
        return false;
    }

    // False when a text holds a lone surrogate. Apart from `read` so that a pair copies both texts
    // first: the vector loads then find the first text's copy in the cache instead of waiting
    // for its stores.
    bool scan() const noexcept { return !is_text_ || !has_surrogate(u32()); }

    // The text "<NA>", which the missing test counts as missing.
    bool is_missing() const noexcept {
        return is_text_ && size_ == 4 && code_points_[0] == '<' && code_points_[1] == 'N' &&
               code_points_[2] == 'A' && code_points_[3] == '>';
    }
    size_t size() const noexcept { return size_; }
    // Every element below 256, so that the input can be read as bytes. Only asked of a pair that
    // mixes text with bytes.
    bool fits_u8() const noexcept { return !is_text_ || bits_of(u32()) < 256; }

    bool is_text() const noexcept { return is_text_; }

    // Prepares the form `u8()` or `u32()` returns: `to_u8` only when `fits_u8`; `to_u32` fails
    // for bytes longer than kCapacity.
    void to_u8() noexcept {
        if (!is_text_) return;
        for (size_t i = 0; i < size_; ++i) narrow_[i] = static_cast<uint8_t>(code_points_[i]);
        bytes_ = narrow_;
    }
    bool to_u32() noexcept {
        if (is_text_) return true;
        if (size_ > kCapacity) return false;
        for (size_t i = 0; i < size_; ++i) code_points_[i] = bytes_[i];
        return true;
    }
    std::span<const uint8_t> u8() const noexcept { return {bytes_, size_}; }
    std::span<const uint32_t> u32() const noexcept { return {code_points_, size_}; }
    // The whole copy of a text's code points: u32() and after it elements left by earlier reads,
    // zero in an input that was value-initialised (`DirectInput input{}`), so that a reader may
    // take whole vectors without a branch on the length.
    std::span<const uint32_t, kCapacity> code_point_buffer() const noexcept {
        return std::span<const uint32_t, kCapacity>(code_points_, kCapacity);
    }

private:
    bool read_text(PyObject* obj) noexcept {
        const Py_ssize_t length = copy_text(obj);
        if (length < 0 || static_cast<size_t>(length) > kCapacity) {
            PyErr_Clear();
            return false;
        }
        size_ = static_cast<size_t>(length);
        is_text_ = true;
        return true;
    }
    // The length of the text, its code points copied into `code_points_` when it is at most
    // kCapacity; -1 with an error set on failure. Where wchar_t holds a code point, the wide
    // character copy does both in one call, and a longer text shows as kCapacity + 1 elements
    // copied; it attaches no cached form to the string either.
    Py_ssize_t copy_text(PyObject* obj) noexcept {
        if constexpr (sizeof(wchar_t) == sizeof(uint32_t)) {
            return PyUnicode_AsWideChar(obj, reinterpret_cast<wchar_t*>(code_points_), kCapacity + 1);
        } else {
            const Py_ssize_t length = PyUnicode_GetLength(obj);
            if (length < 0 || static_cast<size_t>(length) > kCapacity) return length;
            if (PyUnicode_AsUCS4(obj, reinterpret_cast<Py_UCS4*>(code_points_), kCapacity, 0) == nullptr) return -1;
            return length;
        }
    }
    bool read_bytes(PyObject* obj) noexcept;

    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    bool is_text_ = false;
    uint32_t code_points_[kCapacity + 1];  // room for the element that shows a longer text
    uint8_t narrow_[kCapacity];
};

// Both inputs of a call read in place, at the wider of their two widths.
class DirectPair {
public:
    // False when either input needs the general conversion; nothing observable has happened then.
    // Always inlined into the plain call, which it is most of.
    [[gnu::always_inline]] bool read(PyObject* s1, PyObject* s2) noexcept {
        if (!first_.read(s1) || !second_.read(s2) || !first_.scan() || !second_.scan()) return false;
        // Two texts are compared as the code points they were read as; narrowing them would cost
        // more than the byte kernels save on short inputs. Bytes stay bytes, and text paired with
        // them is narrowed when it can be: widened bytes are the rare case.
        narrow_ = !(first_.is_text() && second_.is_text()) && first_.fits_u8() && second_.fits_u8();
        if (narrow_) {
            first_.to_u8();
            second_.to_u8();
            return true;
        }
        return first_.to_u32() && second_.to_u32();
    }

    bool any_missing() const noexcept { return first_.is_missing() || second_.is_missing(); }
    size_t size1() const noexcept { return first_.size(); }
    size_t size2() const noexcept { return second_.size(); }

    // Calls `f(span<const T>, span<const T>)`, T being uint8_t or uint32_t, the first input first.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (narrow_) return f(first_.u8(), second_.u8());
        return f(first_.u32(), second_.u32());
    }

private:
    DirectInput first_;
    DirectInput second_;
    bool narrow_ = true;
};

// Calls `processor` once on each input (both returned as they are without one).
std::pair<py::Ref, py::Ref> apply_processor_pair(PyObject* s1, PyObject* s2, PyObject* processor);

// None, a NaN float conversion, or an object whose float conversion fails and whose `str()` is
// "<NA>". Never raises and leaves no exception pending.
bool is_missing_value(PyObject* obj);

}  // namespace velkarin
