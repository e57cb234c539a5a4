// Python arguments of the search classes.
#include "binding/argument_lists.hpp"

#include <algorithm>

#include "binding/convert.hpp"
#include "binding/errors.hpp"
#include "parallel/interruption.hpp"

namespace velkarin::py {
namespace {

std::string_view text_of(PyObject* obj) {
    if (!PyUnicode_Check(obj)) raise_type_mismatch(obj, "PyString");
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
    if (text == nullptr) throw_error_already_set();
    return std::string_view(text, static_cast<size_t>(size));
}

bool flag_of(PyObject* obj) {
    if (PyBool_Check(obj)) return obj == Py_True;
    if (is_numpy_bool(obj)) {
        const int truth = PyObject_IsTrue(obj);
        if (truth < 0) throw_error_already_set();
        return truth == 1;
    }
    raise_type_mismatch(obj, "PyBool");
}

constexpr uint64_t kItemsPerCheck = 4096;

// Refuses a `str` and anything that is not a sequence, then walks the object's iterator.
template <class Element>
void for_each_item(PyObject* obj, Element&& element) {
    if (PyUnicode_Check(obj)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj)) raise_type_mismatch(obj, "Sequence");
    Ref iterator = checked(PyObject_GetIter(obj));
    // A corpus of millions of texts takes a while to read: the caller may stop between items.
    uint64_t count = 0;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        parallel::interruption_point_every(++count, kItemsPerCheck);
        element(item.get());
    }
    if (PyErr_Occurred()) throw_error_already_set();
}

}  // namespace

// Through a temporary encoding: asking for the string's own UTF-8 form would attach a copy of every
// non-ASCII text to the caller's string for the rest of its life, so a corpus would be held twice
// over by the caller besides the copy kept here. `use` reads the bytes while the encoding lives.
template <class Use>
void with_utf8_of(PyObject* obj, Use&& use) {
    if (!PyUnicode_Check(obj)) raise_type_mismatch(obj, "PyString");
    const Ref encoded = checked(PyUnicode_AsUTF8String(obj));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) throw_error_already_set();
    use(std::string_view(data, static_cast<size_t>(size)));
}

std::string owned_text_of(PyObject* obj) {
    std::string text;
    with_utf8_of(obj, [&](std::string_view bytes) { text.assign(bytes); });
    return text;
}

std::string_view text_arg(const char* name, PyObject* obj) {
    try {
        return text_of(obj);
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

bool flag_arg(const char* name, PyObject* obj) {
    try {
        return flag_of(obj);
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

bool flag_arg(const Args& args, const char* name) {
    PyObject* given = args.get(name);
    return given != nullptr ? flag_arg(name, given) : default_flag(args, name);
}

std::vector<std::string> text_list_arg(const char* name, PyObject* obj) {
    try {
        std::vector<std::string> texts;
        if (!PyUnicode_Check(obj) && PySequence_Check(obj)) texts.reserve(reservation_hint(obj));
        for_each_item(obj, [&](PyObject* item) { texts.push_back(owned_text_of(item)); });
        return texts;
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

PackedTexts packed_text_list_arg(const char* name, PyObject* obj) {
    try {
        PackedTexts texts;
        if (!PyUnicode_Check(obj) && PySequence_Check(obj)) texts.reserve(reservation_hint(obj));
        // Each text is copied from its short-lived encoding straight to the end of the buffer.
        for_each_item(obj, [&](PyObject* item) { with_utf8_of(item, [&](std::string_view bytes) { texts.push_back(bytes); }); });
        texts.shrink_to_fit();
        return texts;
    } catch (const ErrorAlreadySet&) {
        raise_argument_error(name);
    }
}

AllowedMask allowed_mask_arg(const Args& args) {
    PyObject* allowed = args.get_unless_none("allowed");
    if (allowed == nullptr) return std::nullopt;
    try {
        std::vector<uint8_t> mask;
        if (!PyUnicode_Check(allowed) && PySequence_Check(allowed)) mask.reserve(reservation_hint(allowed));
        for_each_item(allowed, [&](PyObject* item) { mask.push_back(flag_of(item) ? 1 : 0); });
        return mask;
    } catch (const ErrorAlreadySet&) {
        raise_argument_error("allowed");
    }
}

}  // namespace velkarin::py
