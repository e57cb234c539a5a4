// Python arguments of the search classes: texts, flags, lists of texts and allowed masks, with the
// messages these classes use ("PyString", "PyBool", "Sequence", "Can't extract `str` to `Vec`"),
// each TypeError prefixed with the argument's name.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "binding/args.hpp"
#include "ranking/allowed_mask.hpp"
#include "text/packed_texts.hpp"

namespace velkarin::py {

// An owned UTF-8 copy of a `str` (TypeError "PyString" for anything else) that leaves no UTF-8
// form attached to the caller's string.
std::string owned_text_of(PyObject* obj);
// The UTF-8 text of a `str`, viewed inside the object (valid while it lives).
std::string_view text_arg(const char* name, PyObject* obj);
// `bool` or numpy's bool scalar; 0 and 1 are refused.
bool flag_arg(const char* name, PyObject* obj);
// The same, read by name; when it was left out, the default its description shows.
bool flag_arg(const Args& args, const char* name);
// A non-`str` sequence of `str`, read by iteration into owned texts, leaving no UTF-8 copy attached
// to the caller's strings. The sequence's length only sizes the first reservation, capped, so a
// lying `__len__` cannot ask for gigabytes.
std::vector<std::string> text_list_arg(const char* name, PyObject* obj);
// The same into one buffer (a corpus kept for the life of an index).
PackedTexts packed_text_list_arg(const char* name, PyObject* obj);
// `allowed=None`: no mask when left out or None (`Args::get_unless_none`); otherwise a non-`str`
// sequence of `bool` or numpy bool scalars.
AllowedMask allowed_mask_arg(const Args& args);

}  // namespace velkarin::py
