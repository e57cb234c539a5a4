// The bytes of a `str` that the interpreter stores as ASCII, viewed where they lie.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace velkarin::py {

namespace stored_ascii_detail {

// The interpreters that load this module (3.10 on, with the global lock) begin a `str` with the
// object header, its length, its hash and a word of flags: bits 2-4 the storage width in bytes,
// bit 5 "compact" (the characters follow the header in the same block), bit 6 "ascii". The bits
// above them differ between versions and may be left uninitialised, so they are masked off.
inline constexpr size_t kFlagsOffset = sizeof(PyObject) + sizeof(Py_ssize_t) + sizeof(Py_hash_t);
inline constexpr uint32_t kWidthBits = 0x1c;
inline constexpr uint32_t kCompact = 0x20;
inline constexpr uint32_t kAscii = 0x40;

// Set by the probe at import.
inline constinit bool flags_readable = false;

inline uint32_t flags_of(PyObject* text) noexcept {
    uint32_t flags;
    std::memcpy(&flags, reinterpret_cast<const char*>(text) + kFlagsOffset, sizeof flags);
    return flags;
}

}  // namespace stored_ascii_detail

// Learns, once at import, whether this interpreter's strings can be read as below. Sets no error.
void probe_stored_ascii() noexcept;

// The bytes of an exact `str` the interpreter stores as ASCII, inside the string itself; nothing
// for every other object, or when the probe found the interpreter's strings laid out otherwise.
// Attaches nothing to the string, runs no Python code and leaves no error set.
//
// The stable ABI can only tell that a `str` is ASCII by copying its code points out, and on a long
// list of short choices that copy is most of the reading. The interpreter keeps the answer in the
// string's header, at an offset the stable ABI does not promise, so the probe first reads it on
// strings of every storage width and checks that an ASCII string's UTF-8 form lies inside the
// string; an interpreter laid out otherwise keeps the copying way. Inline: a long list asks once
// per item.
inline std::optional<std::span<const uint8_t>> stored_ascii(PyObject* text) noexcept {
    using namespace stored_ascii_detail;
    if (!flags_readable || !PyUnicode_CheckExact(text) || (flags_of(text) & (kCompact | kAscii)) != (kCompact | kAscii)) {
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::span(reinterpret_cast<const uint8_t*>(utf8), static_cast<size_t>(size));
}

}  // namespace velkarin::py
