// Reading the queries and choices of the batch functions without running their Python code.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/seq_conversion.hpp"

namespace velkarin {

// A `str` or `bytes` object (or subclass) as elements: the bytes of ASCII text or of a `bytes`
// object, borrowed; the decoded code points of other text. Anything else, and a `str` without a
// UTF-8 form, gives nothing and leaves no error pending. Other iterables are never iterated: the
// type test decides.
std::optional<SeqData> text_elements(PyObject* obj);

// How many elements text_elements would give a `str` or `bytes` object (its code points, or its
// bytes), read without copying them; nothing for anything else.
std::optional<uint64_t> text_element_count(PyObject* obj) noexcept;

// The same, but only a borrowed byte run counts: ASCII text or a `bytes` object.
std::optional<SeqData> byte_elements(PyObject* obj);

// The `scorer_name` argument: a `str`, viewed as UTF-8 inside the object. Anything else raises
// TypeError "argument 'scorer_name': '{type}' object cannot be converted to 'PyString'".
std::string_view scorer_name_argument(PyObject* obj);

}  // namespace velkarin
