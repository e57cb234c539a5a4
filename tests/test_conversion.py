"""String-like arguments, processors and missing values, seen through the metric functions."""
import math

import pytest

from velkarin import indel_distance, levenshtein_distance, levenshtein_editops, levenshtein_normalized_distance


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


NEGATIVE_INDEX = Index(-1)


@pytest.mark.parametrize(
    "s1, s2",
    [
        ("", []),
        (b"", ()),
        ("abc", ["a", "b", "c"]),  # one-character strings give their code points
        (b"abc", [97, 98, 99]),
        ("h\u00e9llo", [104, 233, 108, 108, 111]),  # non-ASCII text gives code points
        ("a\u00e9\u20ac\U0001f600", [0x61, 0xE9, 0x20AC, 0x1F600]),  # one to four UTF-8 bytes each
        ("\U0001f600\U0010ffff", ["\U0001f600", "\U0010ffff"]),  # a four-byte item is one code point too
        (bytearray(b"ab"), "ab"),  # not bytes: iterated, each byte an integer
        (memoryview(b"ab"), b"ab"),
        ([True, False, 7], [1, 0, 7]),
        ([-1], [2**64 - 2]),  # not an unsigned value: its hash, -2, as 64 bits
        ([Index(5), Index(2**64 - 1)], [5, 2**64 - 1]),  # an __index__ object gives its integer
        ([NEGATIVE_INDEX], [hash(NEGATIVE_INDEX) % 2**64]),  # an __index__ below zero: the object's hash
        ([2**64], [8]),  # too large: its hash
        ([2.0], [2]),  # a float is hashed, and hash(2.0) == 2
        (["ab"], [hash("ab") % 2**64]),  # a longer string is hashed as well
        (b"\xe9", "\u00e9"),  # a byte and a code point with the same number are equal
        (iter("abc"), "abc"),
    ],
)
def test_equal_element_sequences(s1, s2):
    assert levenshtein_distance(s1, s2) == 0


def test_str_subclass_and_bytes_subclass_are_viewed_directly():
    class Text(str):
        pass

    class Data(bytes):
        pass

    assert levenshtein_distance(Text("abc"), Data(b"abd")) == 1


def test_mixed_widths_equal_the_wider_conversion():
    assert indel_distance("\u00e9", b"e") == indel_distance("\u00e9", "e") == 2
    assert levenshtein_distance("\u00e9a", [0xE9, 0x61]) == 0


def lying_length(base, length):
    """A list or tuple subclass whose `__len__` claims `length`, or raises it when it is an error."""

    class Lying(base):
        def __len__(self):
            if isinstance(length, Exception):
                raise length
            return length

    return Lying


@pytest.mark.parametrize("base", [list, tuple])
@pytest.mark.parametrize(
    "length",
    [
        2**62,  # far more than could ever be allocated
        2**40,
        0,  # fewer than it holds
        ValueError("no length"),  # only the iteration counts, so a failing length is not seen
    ],
)
def test_a_subclass_length_does_not_size_the_conversion(base, length):
    elements = lying_length(base, length)([1, 2, 3])
    assert levenshtein_distance(elements, [1, 2, 4]) == 1
    assert levenshtein_distance(elements, elements) == 0


class Unhashable:
    __hash__ = None


def failing_iterator():
    yield "a"
    raise KeyError("boom")


@pytest.mark.parametrize(
    "value, error, message",
    [
        (5, TypeError, "expected str, bytes, or sequence"),
        (3.5, TypeError, "expected str, bytes, or sequence"),
        ([[1]], TypeError, "unhashable type: 'list'"),
        ([Unhashable()], TypeError, None),
        ("\ud800", UnicodeEncodeError, None),
        (["\ud800"], UnicodeEncodeError, None),
        (failing_iterator(), KeyError, None),
    ],
)
def test_inputs_that_cannot_be_converted(value, error, message):
    with pytest.raises(error) as info:
        levenshtein_distance(value, "a")
    if message is not None:
        assert str(info.value) == message


class IterRaises:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


class TooManyOpenFiles(OSError):
    pass


@pytest.mark.parametrize(
    "error, passes",
    [
        (KeyboardInterrupt(), True),  # not an Exception: the caller's Ctrl-C stays a Ctrl-C
        (SystemExit(3), True),
        (GeneratorExit(), True),
        (MemoryError(), True),  # an Exception, but one that must not be mistaken for a bad input
        (ValueError("nope"), False),  # ordinary failures mean the object is no sequence
        (TypeError("nope"), False),
        (TooManyOpenFiles(), False),
    ],
)
@pytest.mark.parametrize("function", [levenshtein_distance, levenshtein_editops, indel_distance])
def test_an_exception_from_the_inputs_own_iter(error, passes, function):
    with pytest.raises(BaseException) as info:
        function("a", IterRaises(error))
    if passes:
        assert info.value is error
    else:
        assert type(info.value) is TypeError
        assert str(info.value) == "expected str, bytes, or sequence"


class FloatNaN:
    def __float__(self):
        return math.nan


class NAString:
    def __str__(self):
        return "<NA>"


class Unprintable:
    def __float__(self):
        raise ValueError("no float")

    def __str__(self):
        raise ValueError("no text")


@pytest.mark.parametrize(
    "value, missing",
    [
        (None, True),
        (math.nan, True),
        (FloatNaN(), True),
        (NAString(), True),  # no float conversion, and str() is "<NA>"
        ("<NA>", True),
        ("nan", False),  # strings are never parsed as floats
        (0, False),
        (-1.0, False),
        ("", False),
        (10**400, False),  # its float conversion overflows: not missing
        (Unprintable(), False),  # neither float() nor str() works: not missing, and nothing left pending
    ],
)
def test_missing_values(value, missing):
    # A present input reaches the processor, which empties both sides: distance 0.0. A missing one
    # returns the fixed 1.0 before the processor runs.
    result = levenshtein_normalized_distance(value, "a", processor=lambda _: "")
    assert result == (1.0 if missing else 0.0)


def test_missing_s1_is_tested_before_s2_is_looked_at():
    assert indel_distance(None, 5) == 0


def test_processor_runs_once_per_input_in_order_and_not_for_missing_inputs():
    seen = []

    def processor(value):
        seen.append(value)
        return value.upper()

    assert levenshtein_distance("ab", "AB", processor=processor) == 0
    assert seen == ["ab", "AB"]
    seen.clear()
    assert levenshtein_distance(None, "AB", processor=processor) == 0
    assert seen == []


def test_processor_errors_propagate_and_its_none_result_is_rejected():
    def explode(value):
        raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        levenshtein_distance("a", "b", processor=explode)
    with pytest.raises(TypeError, match="expected str, bytes, or sequence"):
        levenshtein_distance("a", "b", processor=lambda value: None)


def test_edit_scripts_reject_missing_inputs():
    with pytest.raises(TypeError, match="expected str, bytes, or sequence"):
        levenshtein_editops(None, "a")
