// The probe of the flags that tell a `str` stored as ASCII. A compact ASCII string is its own
// UTF-8 form, so asking for that form returns the bytes after the header and caches nothing; any
// other string would get a UTF-8 copy kept on it for the rest of its life.
#include "binding/stored_ascii.hpp"

#include <cstring>
#include <string_view>

#include "binding/ref.hpp"

namespace velkarin::py {
namespace {

using namespace stored_ascii_detail;

// Whether a string made from this UTF-8 text carries the expected width and flags.
bool carries(std::string_view utf8, uint32_t expected) noexcept {
    const Ref text = Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr));
    if (!text) return false;
    return (flags_of(text.get()) & (kWidthBits | kCompact | kAscii)) == expected;
}

// Whether the UTF-8 form of an ASCII string is its own characters, inside the string's block.
bool ascii_read_in_place() noexcept {
    const Ref text = Ref::steal(PyUnicode_FromStringAndSize("probe", 5));
    if (!text) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 == nullptr) return false;
    const char* header_end = reinterpret_cast<const char*>(text.get()) + kFlagsOffset + sizeof(uint32_t);
    return size == 5 && std::memcmp(utf8, "probe", 5) == 0 && utf8 >= header_end && utf8 <= header_end + 32;
}

}  // namespace

void probe_stored_ascii() noexcept {
    flags_readable = carries("ab", 0x04 | kCompact | kAscii) && carries("\xc3\xa9", 0x04 | kCompact) &&
                     carries("\xe2\x82\xac", 0x08 | kCompact) && carries("\xf0\x9f\x98\x80", 0x10 | kCompact) &&
                     ascii_read_in_place();
    PyErr_Clear();
}

}  // namespace velkarin::py
