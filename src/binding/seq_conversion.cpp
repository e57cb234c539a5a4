// String-like arguments as element sequences of three widths, processors and missing values.
#include "binding/seq_conversion.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "binding/errors.hpp"
#include "binding/stored_ascii.hpp"

namespace velkarin {
namespace {

std::span<const uint8_t> utf8_of(PyObject* str) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(str, &size);
    if (text == nullptr) py::throw_error_already_set();
    return {reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(size)};
}

uint64_t element_of(PyObject* item) {
    if (PyUnicode_Check(item)) {
        const Py_ssize_t length = PyUnicode_GetLength(item);
        if (length < 0) py::throw_error_already_set();
        if (length == 1) {
            // Read directly: asking for the UTF-8 form would attach a copy to the item.
            const Py_UCS4 code = PyUnicode_ReadChar(item, 0);
            if (code == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) py::throw_error_already_set();
            if (is_surrogate(code)) utf8_of(item);  // raises the interpreter's encoding error
            return code;
        }
        utf8_of(item);  // a lone surrogate raises its encoding error here as well
    }
    py::Ref integer = PyLong_Check(item) ? py::Ref::borrow(item) : py::Ref::steal(PyNumber_Index(item));
    if (integer) {
        const unsigned long long value = PyLong_AsUnsignedLongLong(integer.get());
        if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return value;
    }
    PyErr_Clear();
    const Py_hash_t hash = PyObject_Hash(item);
    if (hash == -1 && PyErr_Occurred()) py::throw_error_already_set();
    return static_cast<uint64_t>(hash);
}

SeqData collect_iterable(PyObject* obj) {
    py::Ref iterator = py::Ref::steal(PyObject_GetIter(obj));
    if (!iterator) {
        // An interrupt, an exit or a lack of memory inside the object's own `__iter__` is the
        // caller's to see; any other failure means the object is no sequence.
        if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) {
            py::throw_error_already_set();
        }
        PyErr_Clear();
        py::raise(PyExc_TypeError, "expected str, bytes, or sequence");
    }
    std::vector<uint64_t> elements;
    // Only an exact list or tuple reports the number of elements it really holds; a subclass's
    // `__len__` may claim any size and must not decide how much we ask for.
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
        const Py_ssize_t size = PyObject_Size(obj);
        if (size > 0) elements.reserve(static_cast<size_t>(size));
        PyErr_Clear();
    }
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) elements.push_back(element_of(item.get()));
    if (PyErr_Occurred()) py::throw_error_already_set();
    return SeqData(std::move(elements));
}

// The code points of a `str`, copied into `out` (which holds exactly its length). Reading them this
// way instead of through the UTF-8 form leaves no UTF-8 copy attached to a non-ASCII string.
void copy_code_points(PyObject* str, std::span<uint32_t> out) {
    if (PyUnicode_AsUCS4(str, reinterpret_cast<Py_UCS4*>(out.data()), static_cast<Py_ssize_t>(out.size()), 0) ==
        nullptr) {
        py::throw_error_already_set();
    }
}

// An ASCII text is viewed through the UTF-8 form, which for ASCII is the string's own storage;
// other text keeps its code points. A lone surrogate raises the encoding error of the UTF-8 form.
SeqData text_seq_data(PyObject* str, std::span<const uint32_t> code_points, std::vector<uint32_t>&& owned) {
    const uint32_t bits = bits_of(code_points);
    if (bits < 0x80) return SeqData(utf8_of(str));
    if (bits >= 0xD800 && has_surrogate(code_points)) utf8_of(str);
    if (owned.empty()) owned.assign(code_points.begin(), code_points.end());
    return SeqData(std::move(owned));
}

SeqData extract_text(PyObject* str) {
    // Text the interpreter stores as ASCII is its own UTF-8 form: viewed without a copy of its
    // code points, which for a long text costs more than most scores of it.
    if (const auto ascii = py::stored_ascii(str)) return SeqData(SeqData::U8(*ascii));
    const Py_ssize_t length = PyUnicode_GetLength(str);
    if (length < 0) py::throw_error_already_set();
    const auto n = static_cast<size_t>(length);
    if (n <= DirectInput::kCapacity) {
        uint32_t buffer[DirectInput::kCapacity];
        copy_code_points(str, {buffer, n});
        return text_seq_data(str, {buffer, n}, {});
    }
    std::vector<uint32_t> code_points(n);
    copy_code_points(str, code_points);
    const std::span<const uint32_t> view(code_points);
    return text_seq_data(str, view, std::move(code_points));
}

}  // namespace

bool DirectInput::read_bytes(PyObject* obj) noexcept {
    char* data = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(obj, &data, &length) < 0) {
        PyErr_Clear();
        return false;
    }
    bytes_ = reinterpret_cast<const uint8_t*>(data);
    size_ = static_cast<size_t>(length);
    is_text_ = false;
    return true;
}

SeqData extract_seq_data(PyObject* obj) {
    if (PyUnicode_Check(obj)) return extract_text(obj);
    if (PyBytes_Check(obj)) {
        const char* data = PyBytes_AsString(obj);
        if (data == nullptr) py::throw_error_already_set();
        return SeqData(SeqData::U8(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(PyBytes_Size(obj))));
    }
    return collect_iterable(obj);
}

std::pair<py::Ref, py::Ref> apply_processor_pair(PyObject* s1, PyObject* s2, PyObject* processor) {
    if (processor == nullptr) return {py::Ref::borrow(s1), py::Ref::borrow(s2)};
    py::Ref first = py::checked(PyObject_CallFunctionObjArgs(processor, s1, nullptr));
    py::Ref second = py::checked(PyObject_CallFunctionObjArgs(processor, s2, nullptr));
    return {std::move(first), std::move(second)};
}

bool is_missing_value(PyObject* obj) {
    if (obj == Py_None) return true;
    // The usual inputs are answered without raising and clearing a TypeError, which costs more
    // than a short metric: an exact str has no float conversion and is its own str(), and exact
    // bytes, lists and tuples have none and never print as "<NA>".
    // The comparison reads the code points: asking for the UTF-8 form would attach a copy to a
    // non-ASCII string for its whole life.
    if (PyUnicode_CheckExact(obj)) {
        const Py_ssize_t length = PyUnicode_GetLength(obj);
        if (length < 0) PyErr_Clear();
        return length == 4 && PyUnicode_CompareWithASCIIString(obj, "<NA>") == 0;
    }
    if (PyBytes_CheckExact(obj) || PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) return false;
    const double value = PyFloat_AsDouble(obj);
    if (value != -1.0) return std::isnan(value);
    if (!PyErr_Occurred()) return false;
    PyErr_Clear();
    py::Ref text = py::Ref::steal(PyObject_Str(obj));
    if (!text) {
        PyErr_Clear();
        return false;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    return size == 4 && std::memcmp(utf8, "<NA>", 4) == 0;
}

}  // namespace velkarin
