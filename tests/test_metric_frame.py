"""The shared road of the metric functions: the plain call with two positional arguments gives what
the fully parsed call gives, and reading text leaves nothing attached to the caller's strings."""
import ctypes
import math
import struct
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from strategies import elements

FAMILIES = [
    "levenshtein", "hamming", "indel", "jaro", "jaro_winkler", "lcs_seq", "osa", "damerau_levenshtein",
    "prefix", "postfix",
]
MEASURES = ["distance", "similarity", "normalized_distance", "normalized_similarity"]
FUNCTIONS = [getattr(v, f"{family}_{measure}") for family in FAMILIES for measure in MEASURES]

# Letters below 128, below 256, in one 256-value run above it, and spread over several runs.
TEXT_ALPHABETS = ["abc", "a\u00e9\u00ff", "a\u0436\u0437", "a\u20ac\U0001f600\u0436"]
BYTE_ALPHABET = b"ab\xe9\xff"
# Lengths on both sides of the vector pattern (16), the one-word (64) and the in-place (64) limits.
LENGTHS = st.one_of(st.integers(0, 20), st.sampled_from([15, 16, 17, 63, 64, 65, 66, 80]))


@st.composite
def plain_inputs(draw):
    n = draw(LENGTHS)
    if draw(st.booleans()):
        return bytes(draw(st.lists(st.sampled_from(BYTE_ALPHABET), min_size=n, max_size=n)))
    alphabet = draw(st.sampled_from(TEXT_ALPHABETS))
    return "".join(draw(st.lists(st.sampled_from(alphabet), min_size=n, max_size=n)))


def levenshtein_reference(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        previous, row[0] = row[0], i
        for k, y in enumerate(b, 1):
            previous, row[k] = row[k], min(row[k] + 1, row[k - 1] + 1, previous + (x != y))
    return row[-1]


def bits(x):
    return struct.pack("<d", x) if isinstance(x, float) else x


@settings(max_examples=300, deadline=None)
@given(a=plain_inputs(), b=plain_inputs())
def test_plain_call_equals_the_parsed_call_and_the_element_lists(a, b):
    # processor=None takes the parsing road; lists of the element values take the iterable one.
    for function in FUNCTIONS:
        plain = function(a, b)
        assert bits(plain) == bits(function(a, b, processor=None)), function.__name__
        assert bits(plain) == bits(function(elements(a), elements(b))), function.__name__
    assert v.levenshtein_distance(a, b) == levenshtein_reference(elements(a), elements(b))


@pytest.mark.parametrize(
    "s1, s2, expected",
    [
        ("<NA>", "abc", 0),  # the text "<NA>" is missing in either place
        ("abc", "<NA>", 0),
        ("<NA>", "\ud800", 0),  # the second input is not converted once the first is missing
        ("<NA", "<NA>x", 2),  # only exactly "<NA>"
        (b"<NA>", "abc", 4),  # bytes are never missing
        ("kitten", "sitting", 3),
        ("caf\u00e9", b"caf\xe9", 0),  # a byte equals the code point of the same number
        ("\u0436" * 70, b"\xe9" * 70, 70),  # too long to be read in place: the general road
        ("\u0436", b"\xe9" * 70, 70),  # long bytes against wide text: the general road widens them
        ("\u00e9" * 3, b"\xe9" * 70, 67),  # Latin-1 text against long bytes: compared as bytes
    ],
)
def test_plain_call_cases(s1, s2, expected):
    assert v.levenshtein_distance(s1, s2) == expected


def test_missing_results_of_the_plain_call():
    for family in FAMILIES:
        results = [getattr(v, f"{family}_{measure}")("<NA>", "abc") for measure in MEASURES]
        if family.startswith("jaro"):
            assert results == [0.0, 0.0, 1.0, 0.0]
        else:
            assert results == [0, 0, 1.0, 0.0]


class NotMissingStr(str):
    def __float__(self):
        raise ValueError("no float")


@pytest.mark.parametrize(
    "s1, s2",
    [
        ("\ud800", "abc"),  # short
        ("abc", "x\udfff"),
        ("\ud800" * 70, "abc"),  # long
        ("abc", [1, 2, "\ud800"]),  # as one item of a sequence
    ],
)
def test_lone_surrogates_raise_the_encoding_error_on_every_road(s1, s2):
    with pytest.raises(UnicodeEncodeError):
        v.levenshtein_distance(s1, s2)
    with pytest.raises(UnicodeEncodeError):
        v.jaro_winkler_similarity(s1, s2)
    with pytest.raises(UnicodeEncodeError):
        v.levenshtein_distance(s1, s2, processor=None)


def test_str_subclasses_take_the_general_road():
    # Their "<NA>" is missing through str(), and their float conversion is asked first.
    assert v.levenshtein_distance(NotMissingStr("<NA>"), "abc") == 0
    assert v.levenshtein_distance(NotMissingStr("ab\u00e9"), "ab") == 1


def utf8_attached(s):
    """The interpreter's own request for the UTF-8 form, which keeps a copy on the string."""
    size = ctypes.c_ssize_t()
    ctypes.pythonapi.PyUnicode_AsUTF8AndSize.restype = ctypes.c_void_p
    ctypes.pythonapi.PyUnicode_AsUTF8AndSize(ctypes.py_object(s), ctypes.byref(size))


def fresh(text):
    return "".join(list(text))


@pytest.mark.parametrize("length", [3, 64, 65, 500])
@pytest.mark.parametrize("letter", ["\u00e9", "\u0436", "\U0001f600"])
@pytest.mark.parametrize(
    "call",
    [
        lambda s: v.levenshtein_distance(s, "abc"),
        lambda s: v.levenshtein_distance("abc", s),
        lambda s: v.jaro_winkler_similarity(s, s),
        lambda s: v.indel_normalized_similarity(s, "abc", score_cutoff=0.5),  # parsed road
        lambda s: v.levenshtein_editops(s, "abc"),
        lambda s: v.levenshtein_distance(list(s), list("abc")),  # one-character items
    ],
)
def test_reading_text_attaches_no_utf8_copy(length, letter, call):
    s = fresh("a" * (length - 1) + letter)
    size = sys.getsizeof(s)
    call(s)
    assert sys.getsizeof(s) == size
    # The check can see a copy: the interpreter's UTF-8 request does add one.
    utf8_attached(s)
    assert sys.getsizeof(s) > size


def test_results_are_the_interpreters_small_integers():
    assert v.levenshtein_distance("kitten", "sitting") is 3
    assert v.prefix_similarity("a" * 300, "a" * 300) == 300
    assert math.isclose(v.jaro_winkler_similarity("kitten", "sitting"), 0.746031746031746)
