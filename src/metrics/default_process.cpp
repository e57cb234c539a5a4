// `default_process`: lowercase, keep letters and numbers, blank everything else, trim.
#include "metrics/default_process.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binding/errors.hpp"
#include "binding/seq_conversion.hpp"
#include "binding/stored_ascii.hpp"
#include "parallel/interruption.hpp"
#include "parallel/polled_runs.hpp"
#include "text/utf8.hpp"
#include "text/word_characters.hpp"

namespace velkarin {
namespace {

bool keeps(UChar32 c) { return is_word_code_point(c); }

// Elements between two interruption points: a huge text is worked through in pieces of this size.
constexpr size_t kElementsPerCheck = size_t{1} << 16;

// Code points from which a `str` is read in pieces of this many.
constexpr size_t kHugeText = size_t{1} << 20;

// The all-ASCII case needs no Unicode data: two range tests and an ASCII lowercase. Every other
// character becomes a blank, so the trimmed text runs from the first kept character to the last,
// and only that stretch is made.
std::string process_ascii(std::span<const uint8_t> text) {
    size_t first = 0;
    while (first < text.size() && !is_ascii_alnum(text[first])) ++first;
    if (first == text.size()) return {};
    size_t last = text.size() - 1;
    while (!is_ascii_alnum(text[last])) --last;
    std::string out(last - first + 1, ' ');
    for (size_t begin = 0, end; begin < out.size(); begin = end) {
        end = parallel::polled_run_end(begin, out.size(), kElementsPerCheck);
        for (size_t i = begin; i < end; ++i) {
            const uint8_t c = text[first + i];
            if (is_ascii_alnum(c)) out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        }
    }
    return out;
}

[[noreturn]] void raise_icu_failure() { py::raise(PyExc_RuntimeError, "Unicode case mapping failed"); }

// The end of the next piece of [begin, size) to lowercase: the first blank at least a piece's
// length from `begin`, included, or the end. A blank is neither cased nor case-ignorable, so the
// only mapping that looks at its neighbours (a capital sigma's final form) sees the same context on
// both sides of the cut as in the whole text.
size_t lowercase_piece_end(const std::vector<UChar>& mapped, size_t begin) {
    size_t end = begin + std::min(kElementsPerCheck, mapped.size() - begin);
    while (end < mapped.size() && mapped[end - 1] != u' ') ++end;
    return end;
}

// Appends the lowercase form of `source`, in the root locale, to `out`.
void append_lowercase(std::span<const UChar> source, std::vector<UChar>& out) {
    const auto length = static_cast<int32_t>(source.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = u_strToLower(nullptr, 0, source.data(), length, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) raise_icu_failure();
    const size_t at = out.size();
    // One spare unit: ICU terminates the output when there is room.
    out.resize(at + static_cast<size_t>(needed) + 1);
    status = U_ZERO_ERROR;
    const int32_t written = u_strToLower(out.data() + at, needed + 1, source.data(), length, "", &status);
    if (U_FAILURE(status)) raise_icu_failure();
    out.resize(at + static_cast<size_t>(written));
}

// Appends the UTF-8 form of `source` to `out`.
void append_utf8(std::span<const UChar> source, std::string& out) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length, source.data(), static_cast<int32_t>(source.size()), &status);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data() + at, length, &length, source.data(), static_cast<int32_t>(source.size()), &status);
    if (U_FAILURE(status)) raise_icu_failure();
}

template <class CodePoints>
std::string process_unicode(const CodePoints& code_points) {
    std::vector<UChar> mapped;
    mapped.reserve(code_points.size() + code_points.size() / 4);
    for (size_t begin = 0, end; begin < code_points.size(); begin = end) {
        end = parallel::polled_run_end(begin, code_points.size(), kElementsPerCheck);
        for (size_t i = begin; i < end; ++i) {
            const auto c = static_cast<UChar32>(code_points[i]);
            if (keeps(c)) {
                if (U_IS_BMP(c)) {
                    mapped.push_back(static_cast<UChar>(c));
                } else {
                    mapped.push_back(U16_LEAD(c));
                    mapped.push_back(U16_TRAIL(c));
                }
            } else {
                mapped.push_back(u' ');
            }
        }
    }
    // A capital sigma becomes the final form at the end of a word, so it must see its neighbours:
    // the text is lowercased in pieces cut only after blanks, with an interruption point between
    // two. The root locale keeps the mapping language-neutral.
    std::vector<UChar> lowered;
    lowered.reserve(mapped.size() + 1);
    for (size_t piece = 0, piece_end; piece < mapped.size(); piece = piece_end) {
        if (piece != 0) parallel::interruption_point();
        piece_end = lowercase_piece_end(mapped, piece);
        append_lowercase(std::span(mapped).subspan(piece, piece_end - piece), lowered);
    }

    int32_t begin = 0;
    int32_t end = static_cast<int32_t>(lowered.size());
    uint64_t trimmed = 0;
    while (begin < end) {
        parallel::interruption_point_every(++trimmed, kElementsPerCheck);
        UChar32 c;
        int32_t next = begin;
        U16_NEXT(lowered.data(), next, end, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        parallel::interruption_point_every(++trimmed, kElementsPerCheck);
        UChar32 c;
        int32_t previous = end;
        U16_PREV(lowered.data(), begin, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    // Converted in pieces too, none of which ends between the two halves of a surrogate pair.
    std::string utf8;
    const auto last = static_cast<size_t>(end);
    for (size_t piece = static_cast<size_t>(begin), piece_end; piece < last; piece = piece_end) {
        if (piece != static_cast<size_t>(begin)) parallel::interruption_point();
        piece_end = piece + std::min(kElementsPerCheck, last - piece);
        if (piece_end < last && U16_IS_LEAD(lowered[piece_end - 1])) ++piece_end;
        append_utf8(std::span(lowered).subspan(piece, piece_end - piece), utf8);
    }
    return utf8;
}

struct HugeText {
    std::unique_ptr<uint32_t[]> data;
    size_t size;
};

// The code points of a huge `str` that is not ASCII and holds no surrogate, read piece by piece
// with an interruption point between two (one copy of the whole text could not be interrupted), or
// nothing: the caller then takes the common way, which also raises the encoding error of a
// surrogate.
std::optional<HugeText> huge_text_code_points(PyObject* s) {
    const Py_ssize_t length = PyUnicode_GetLength(s);
    if (length < 0) py::throw_error_already_set();
    const auto n = static_cast<size_t>(length);
    if (n < kHugeText) return std::nullopt;
    // Not zeroed first: every element is written below, and zeroing is a pass of its own.
    HugeText code_points{std::make_unique_for_overwrite<uint32_t[]>(n), n};
    uint32_t bits = 0;
    bool surrogate = false;
    for (size_t begin = 0, end; begin < n; begin = end) {
        parallel::interruption_point();
        end = begin + std::min(kHugeText, n - begin);
        const py::Ref piece = py::checked(
            PyUnicode_Substring(s, static_cast<Py_ssize_t>(begin), static_cast<Py_ssize_t>(end)));
        auto* out = reinterpret_cast<Py_UCS4*>(code_points.data.get() + begin);
        if (PyUnicode_AsUCS4(piece.get(), out, static_cast<Py_ssize_t>(end - begin), 0) == nullptr) {
            py::throw_error_already_set();
        }
        for (size_t i = begin; i < end; ++i) {
            const uint32_t c = code_points.data[i];
            bits |= c;
            surrogate |= c >= 0xD800 && c <= 0xDFFF;
        }
    }
    if (bits < 0x80 || surrogate) return std::nullopt;
    return code_points;
}

constexpr py::ArgSpec kDefaultProcess{"default_process", nullptr, {"s"}, 1, {{"processor", false, "None"}}};

py::Ref default_process(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(kDefaultProcess);
    const std::string text = default_process_utf8(args.get("s"));
    return py::checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::FunctionRecord& default_process_record() {
    static py::FunctionRecord record =
        py::function_record<&default_process>("default_process", py::documentation(kDefaultProcess));
    return record;
}

}  // namespace

std::string default_process_utf8(PyObject* s) {
    if (s == Py_None) return {};
    if (PyBytes_Check(s)) {
        const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AsString(s));
        const std::span<const uint8_t> bytes(data, static_cast<size_t>(PyBytes_Size(s)));
        // Bytes are read as Latin-1: each byte is the character with the same code.
        if (is_ascii(bytes)) return process_ascii(bytes);
        return process_unicode(bytes);
    }
    if (!PyUnicode_Check(s)) py::raise_type_mismatch(s, "str");
    // Read in place: copying a huge text's code points out could not be interrupted.
    if (const auto ascii = py::stored_ascii(s)) return process_ascii(*ascii);
    if (const auto huge = huge_text_code_points(s)) return process_unicode(std::span(huge->data.get(), huge->size));
    const SeqData text = extract_seq_data(s);
    return text.visit([](auto elements) {
        if constexpr (sizeof(elements[0]) == 1) return process_ascii(elements);
        else return process_unicode(elements);
    });
}

bool is_default_process(PyObject* function) {
    return function != nullptr && PyCFunction_Check(function) &&
           PyCFunction_GetFunction(function) == default_process_record().definition.ml_meth;
}

void register_default_process(PyObject* module) { py::add_function(module, default_process_record()); }

}  // namespace velkarin
