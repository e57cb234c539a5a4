"""The code points on which the word-character references and the library can be compared: those
assigned in the Unicode version that both the library's ICU and this interpreter's `unicodedata`
implement, the older of the two. Each side follows its own version (Python 3.10 has Unicode 13.0,
3.13 has 15.1; ICU has its own), and a character assigned only in the newer one is a letter to one
side and unassigned to the other. ICU's version and each code point's age are read from the ICU
that the extension itself links."""

import ctypes
import functools
import sys
import unicodedata

import _velkarin

from word_characters import VERSION_DEPENDENT

VersionInfo = ctypes.c_uint8 * 4


def icu_function(name, *argtypes):
    """ICU's C function `name` as the extension resolves it. ICU usually renames its functions with
    its major version (`u_charAge_72`); a lookup through the extension's own handle searches the
    libraries it links, so the first suffix that resolves is the ICU it uses, wherever that lies."""
    extension = ctypes.CDLL(_velkarin.__file__)
    for suffix in [""] + [f"_{major}" for major in range(49, 1000)]:
        function = getattr(extension, name + suffix, None)
        if function is not None:
            function.argtypes = argtypes
            function.restype = None
            return function
    raise LookupError(f"{name} is not found in the libraries {_velkarin.__file__} links")


def version_tuple(info):
    return tuple(info[:3])


def read_icu_unicode_version():
    info = VersionInfo()
    icu_function("u_getUnicodeVersion", VersionInfo)(info)
    return version_tuple(info)


ICU_UNICODE_VERSION = read_icu_unicode_version()
PYTHON_UNICODE_VERSION = tuple(int(part) for part in unicodedata.unidata_version.split("."))
SHARED_UNICODE_VERSION = min(ICU_UNICODE_VERSION, PYTHON_UNICODE_VERSION)

char_age = icu_function("u_charAge", ctypes.c_int32, VersionInfo)


def icu_age(cp):
    """The Unicode version in which ICU says `cp` was assigned; (0, 0, 0) when it is not."""
    info = VersionInfo()
    char_age(cp, info)
    return version_tuple(info)


def is_comparable(ch):
    """Assigned by both sides in the shared Unicode version (and no surrogate), and not one of the
    characters whose Alphabetic property changed in a later version than the library's tables."""
    cp = ord(ch)
    if cp in VERSION_DEPENDENT or unicodedata.category(ch) in ("Cn", "Cs"):
        return False
    return (0, 0, 0) < icu_age(cp) <= SHARED_UNICODE_VERSION


@functools.cache
def comparable_code_points():
    return tuple(chr(cp) for cp in range(sys.maxunicode + 1) if is_comparable(chr(cp)))
