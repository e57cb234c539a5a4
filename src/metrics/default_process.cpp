// `default_process`: lowercase, keep letters and numbers, blank everything else, trim.
#include "metrics/default_process.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>
#include <vector>

#include "binding/errors.hpp"
#include "binding/seq_conversion.hpp"
#include "text/utf8.hpp"
#include "text/word_characters.hpp"

namespace velkarin {
namespace {

bool keeps(UChar32 c) { return is_word_code_point(c); }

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
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t c = text[first + i];
        if (is_ascii_alnum(c)) out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return out;
}

[[noreturn]] void raise_icu_failure() { py::raise(PyExc_RuntimeError, "Unicode case mapping failed"); }

template <class CodePoints>
std::string process_unicode(const CodePoints& code_points) {
    std::vector<UChar> mapped;
    mapped.reserve(code_points.size() + code_points.size() / 4);
    for (const auto code : code_points) {
        const auto c = static_cast<UChar32>(code);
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
    // The whole text is lowercased at once so that a capital sigma sees its neighbours: it becomes
    // the final form at the end of a word. The root locale keeps the mapping language-neutral.
    UErrorCode status = U_ZERO_ERROR;
    const auto source_length = static_cast<int32_t>(mapped.size());
    int32_t needed = u_strToLower(nullptr, 0, mapped.data(), source_length, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) raise_icu_failure();
    std::vector<UChar> lowered(static_cast<size_t>(needed) + 1);
    status = U_ZERO_ERROR;
    needed = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), mapped.data(), source_length, "",
                          &status);
    if (U_FAILURE(status)) raise_icu_failure();

    int32_t begin = 0;
    int32_t end = needed;
    while (begin < end) {
        UChar32 c;
        int32_t next = begin;
        U16_NEXT(lowered.data(), next, end, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        UChar32 c;
        int32_t previous = end;
        U16_PREV(lowered.data(), begin, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    std::string utf8;
    int32_t utf8_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8_length, lowered.data() + begin, end - begin, &status);
    utf8.resize(static_cast<size_t>(utf8_length));
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), utf8_length, &utf8_length, lowered.data() + begin, end - begin, &status);
    if (U_FAILURE(status)) raise_icu_failure();
    return utf8;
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
