"""The JSON reader behind set_metadata_json: what it accepts (against Python's own strict reader
with our limits), its messages with line and column, numbers and their rounding, and the life
of the stored metadata."""

import json
import math
import random
import struct

import pytest
from hypothesis import assume, example, given, settings
from hypothesis import strategies as st

from _velkarin import HybridSearchIndex
from json_filter_reference import JSON_VALUES
from strict_json import strict_reader_accepts

PREFIX = "Failed to parse metadata JSON: "


def stored(texts):
    index = HybridSearchIndex([f"doc {i}" for i in range(len(texts))])
    index.set_metadata_json(texts)
    return index


def read_error(text):
    index = HybridSearchIndex(["only"])
    with pytest.raises(ValueError) as caught:
        index.set_metadata_json([text])
    message = str(caught.value)
    assert message.startswith(PREFIX)
    assert not index.has_metadata
    return message[len(PREFIX):]


def equals(index, path, value):
    return index.evaluate_filter_mask(json.dumps(["comparison", path, "=", value]))


@pytest.mark.parametrize(
    "text, message",
    [
        ("{", "EOF while parsing an object at line 1 column 1"),
        ("", "EOF while parsing a value at line 1 column 0"),
        (" \n\t", "EOF while parsing a value at line 2 column 1"),
        ("[", "EOF while parsing a list at line 1 column 1"),
        ("[1", "EOF while parsing a list at line 1 column 2"),
        ('{"a"', "EOF while parsing an object at line 1 column 4"),
        ('{"a":', "EOF while parsing a value at line 1 column 5"),
        ('{"a":1,', "EOF while parsing a value at line 1 column 7"),
        ('"abc', "EOF while parsing a string at line 1 column 4"),
        ('"ab\\', "EOF while parsing a string at line 1 column 4"),
        ('"\\u12', "EOF while parsing a string at line 1 column 5"),
        ("nul", "EOF while parsing a value at line 1 column 3"),
        ("nulx", "expected ident at line 1 column 4"),
        ("tru", "EOF while parsing a value at line 1 column 3"),
        ("fals e", "expected ident at line 1 column 5"),
        ("x", "expected value at line 1 column 1"),
        ("[,1]", "expected value at line 1 column 2"),
        ("NaN", "expected value at line 1 column 1"),
        ("Infinity", "expected value at line 1 column 1"),
        ("'a'", "expected value at line 1 column 1"),
        ('{"a" 1}', "expected `:` at line 1 column 6"),
        ("[1 2]", "expected `,` or `]` at line 1 column 4"),
        ('{"a":1 "b":2}', "expected `,` or `}` at line 1 column 8"),
        ("{1:2}", "key must be a string at line 1 column 2"),
        ("{,}", "key must be a string at line 1 column 2"),
        ('{"a":1,}', "trailing comma at line 1 column 8"),
        ("[1,\n  2,]", "trailing comma at line 2 column 5"),
        ("{} x", "trailing characters at line 1 column 4"),
        ("1 2", "trailing characters at line 1 column 3"),
        ("\ufeff{}", "expected value at line 1 column 1"),
        ('"\\q"', "invalid escape at line 1 column 3"),
        ('"\\u12g4"', "invalid escape at line 1 column 6"),
        ('"\\ud800"', "unexpected end of hex escape at line 1 column 8"),
        ('"\\ud800x"', "unexpected end of hex escape at line 1 column 8"),
        ('"\\ud800\\n"', "unexpected end of hex escape at line 1 column 9"),
        ('"\\ud800\\u0041"', "lone leading surrogate in hex escape at line 1 column 13"),
        ('"\\udc00"', "lone leading surrogate in hex escape at line 1 column 7"),
        ('{"a": "\\udc00", "a": 1}', "lone leading surrogate in hex escape at line 1 column 13"),  # even when overridden
        ('"a\tb"', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"),
        ('[\n"a\nb"]', "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 3"),
        ('"\x00"', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"),
        ("01", "invalid number at line 1 column 2"),
        ("-", "EOF while parsing a value at line 1 column 1"),
        ("-a", "invalid number at line 1 column 2"),
        ("+1", "expected value at line 1 column 1"),
        (".5", "expected value at line 1 column 1"),
        ("1.", "EOF while parsing a value at line 1 column 2"),
        ("1.e3", "invalid number at line 1 column 3"),
        ("1e", "EOF while parsing a value at line 1 column 2"),
        ("1e+x", "invalid number at line 1 column 4"),
        ("1e400", "number out of range at line 1 column 5"),
        ("-1e400", "number out of range at line 1 column 6"),
        ("[0, 1" + "0" * 400 + "]", "number out of range at line 1 column 405"),
        ("0.0000001e316", "number out of range at line 1 column 13"),
    ],
)
def test_messages_with_line_and_column(text, message):
    assert read_error(text) == message


def test_nesting_limit():
    stored(["[" * 127 + "]" * 127])
    stored(['{"a":' * 127 + "1" + "}" * 127])
    assert read_error("[" * 128 + "]" * 128) == "recursion limit exceeded at line 1 column 128"
    assert read_error('{"a":' * 64 + "[" * 64) == "recursion limit exceeded at line 1 column 384"
    index = stored(['{"a":' * 127 + "7" + "}" * 127])
    assert equals(index, ".".join(["a"] * 127), 7) == [True]


@pytest.mark.parametrize(
    "text, path, value, expected",
    [
        ('{"a": 1, "a": 2}', "a", 2, True),  # the last of repeated keys wins
        ('{"a": 1, "a": 2}', "a", 1, False),
        ('{"b": 0, "a": {"x": 1}, "a": {"y": 2}}', "a.y", 2, True),
        ('{"a": 1, "b": {"a": 3}, "a": 2, "c": 0}', "b.a", 3, True),
        ('{"a": 18446744073709551615}', "a", 18446744073709551615, True),
        ('{"a": 18446744073709551616}', "a", 18446744073709551615, True),  # equal as f64
        ('{"a": -9223372036854775808}', "a", -(2**63), True),
        ('{"a": -9223372036854775809}', "a", -(2**63), True),
        ('{"a": 1E2}', "a", 100, True),
        ('{"a": 1e-400}', "a", 0, True),  # below the range: zero, no error
        ('{"a": -0}', "a", 0, True),
        ('{"a": 0.1e1}', "a", 1, True),
        ('{"a": "\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\"\\\\"}', "a", "é😀/\b\f\n\r\t\"\\", True),
        ('{"a": "\\u0000"}', "a", "\x00", True),
        ('{"\\u0061": 5}', "a", 5, True),
        ('{"": 5}', "", 5, True),
        ('{"a.b": 5}', "a.b", 5, False),  # a key holding a dot cannot be reached
        ('{"a": "é\x7f"}', "a", "é\x7f", True),
    ],
)
def test_values_as_stored(text, path, value, expected):
    assert equals(stored([text]), path, value) == [expected]


@pytest.mark.parametrize("text", ["5", "null", "[1,2]", '"a"', "true", "{}", " {}\n \r\t"])
def test_any_value_is_stored_and_non_objects_resolve_no_path(text):
    index = stored([text])
    assert index.has_metadata
    assert index.evaluate_filter_mask('["exists", ""]') == [False]


DIGITS = st.text(alphabet="0123456789", min_size=1, max_size=25)


@settings(max_examples=400)
@given(
    st.one_of(
        st.builds(
            lambda sign, whole, frac, exp: f"{sign}{whole.lstrip('0') or '0'}{'.' + frac if frac else ''}{exp}",
            st.sampled_from(["", "-"]),
            DIGITS,
            st.one_of(st.just(""), DIGITS),
            st.one_of(st.just(""), st.integers(-330, 310).map(lambda e: f"e{e}")),
        ),
        st.floats(allow_nan=False, allow_infinity=False).map(repr),
    )
)
@example("2.2250738585072011e-308")
@example("4.9406564584124654e-324")
@example("2.4703282292062327e-324")
@example("1.7976931348623157e308")
@example("9007199254740993")
def test_numbers_round_to_nearest(literal):
    value = float(literal)
    assume(math.isfinite(value))
    index = stored([f'{{"x": {literal}}}'])
    assert index.evaluate_filter_mask(json.dumps(["range", "x", value, value])) == [True]
    if value != 0:
        for neighbour in (math.nextafter(value, -math.inf), math.nextafter(value, math.inf)):
            if math.isfinite(neighbour):
                assert index.evaluate_filter_mask(json.dumps(["range", "x", neighbour, neighbour])) == [False]


# --- acceptance against Python's strict reader with our limits (strict_json.py) --------------------

PIECES = st.sampled_from(
    ['"', "\\", "\\u", "d800", "dc00", "00e9", "{", "}", "[", "]", ":", ",", " ", "\n", "\t", "\x01", "1", "-",
     "0", ".", "e", "+", "E", "true", "null", "fals", "a", "é", "1e400", "9" * 30]
)


def mutate(text, rng):
    for _ in range(rng.randint(1, 3)):
        position = rng.randint(0, len(text))
        action = rng.random()
        if action < 0.4 and text:
            text = text[:position] + text[position + 1:]
        elif action < 0.8:
            text = text[:position] + rng.choice(["{", "}", "[", "]", ",", ":", '"', "\\", " ", "0", "-", "e", "\x1f", "\\ud800"]) + text[position:]
        else:
            text = text[:position] + text[position:][::-1]
    return text


@settings(max_examples=600)
@given(
    st.one_of(
        st.lists(PIECES, max_size=12).map("".join),
        st.tuples(JSON_VALUES, st.integers(0, 2**32)).map(lambda p: mutate(json.dumps(p[0]), random.Random(p[1]))),
        st.builds(lambda v, indent, ascii: json.dumps(v, indent=indent, ensure_ascii=ascii), JSON_VALUES, st.sampled_from([None, 1]), st.booleans()),
    )
)
def test_accepts_exactly_what_a_strict_reader_accepts(text):
    index = HybridSearchIndex(["only"])
    if strict_reader_accepts(text):
        index.set_metadata_json([text])
        assert index.has_metadata
    else:
        with pytest.raises(ValueError) as caught:
            index.set_metadata_json([text])
        message = str(caught.value)
        assert message.startswith(PREFIX)
        line = int(message.rsplit(" at line ", 1)[1].split(" column ")[0])
        assert 1 <= line <= text.count("\n") + 1
        assert not index.has_metadata


@settings(max_examples=200)
@given(st.dictionaries(st.sampled_from(["a", "b", "c"]), JSON_VALUES, max_size=3))
def test_scalars_read_back_equal(document):
    index = stored([json.dumps(document)])
    for key, value in document.items():
        if isinstance(value, (list, dict)):
            continue
        assert equals(index, key, value) == [True]


# --- the stored metadata -----------------------------------------------------------------------


def test_count_mismatch_is_reported_before_any_text_is_read():
    index = stored(['{"a": 1}', '{"a": 2}', '{"a": 3}'])
    with pytest.raises(ValueError, match=r"^metadata length \(2\) must match corpus length \(3\)$"):
        index.set_metadata_json(["{", "{"])
    assert index.has_metadata
    assert equals(index, "a", 2) == [False, True, False]


def test_failed_parse_keeps_the_previous_metadata():
    index = stored(['{"a": 1}', '{"a": 2}', '{"a": 3}'])
    with pytest.raises(ValueError) as caught:
        index.set_metadata_json(['{"a": 9}', "{", '{"a": 9}'])
    assert str(caught.value) == PREFIX + "EOF while parsing an object at line 1 column 1"
    assert equals(index, "a", 3) == [False, False, True]
    index.set_metadata_json(['{"a": 7}', "{}", "[]"])
    assert equals(index, "a", 7) == [True, False, False]


def test_failed_parse_leaves_no_metadata_when_there_was_none():
    index = HybridSearchIndex(["a", "b", "c"])
    with pytest.raises(ValueError):
        index.set_metadata_json(["{}", "{", "{}"])
    assert not index.has_metadata


def test_empty_corpus_with_empty_list_has_metadata():
    index = HybridSearchIndex([])
    assert not index.has_metadata
    assert index.set_metadata_json([]) is None
    assert index.has_metadata


@pytest.mark.parametrize(
    "argument, message",
    [
        ("{}", "argument 'json_strings': Can't extract `str` to `Vec`"),
        (5, "argument 'json_strings': 'int' object cannot be converted to 'Sequence'"),
        ({"{}"}, "argument 'json_strings': 'set' object cannot be converted to 'Sequence'"),
        ([b"{}"], "argument 'json_strings': 'bytes' object cannot be converted to 'PyString'"),
    ],
)
def test_argument_errors(argument, message):
    index = HybridSearchIndex(["only"])
    with pytest.raises(TypeError) as caught:
        index.set_metadata_json(argument)
    assert str(caught.value) == message


def test_tuple_and_keyword_argument():
    index = HybridSearchIndex(["a", "b"])
    index.set_metadata_json(json_strings=('{"k": 1}', '{"k": 2}'))
    assert equals(index, "k", 2) == [False, True]


def test_exclusive_borrow_while_converting():
    index = HybridSearchIndex(["a"])
    index.set_metadata_json(['{"k": 1}'])

    class Sneaky(list):
        def __iter__(self):
            with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
                index.evaluate_filter_mask('["exists", "k"]')
            return iter(['{"k": 2}'])

    index.set_metadata_json(Sneaky())
    assert equals(index, "k", 2) == [True]


def test_large_metadata_shares_one_arena():
    texts = [json.dumps({"i": i, "name": f"item {i}", "tags": ["x"] * (i % 3)}) for i in range(20000)]
    index = stored(texts)
    mask = index.evaluate_filter_mask('["and", ["range", "i", 100, 199], ["starts_with", "name", "item 1"]]')
    assert [i for i, m in enumerate(mask) if m] == list(range(100, 200))


@settings(max_examples=100)
@given(st.lists(st.tuples(st.sampled_from([f"k{i}" for i in range(30)] + ["", "k", "k1."]), st.integers(-5, 5)), max_size=60))
def test_objects_of_any_size_keep_the_last_of_repeated_keys(members):
    text = "{" + ", ".join(f"{json.dumps(k)}: {v}" for k, v in members) + "}"
    index = stored([text])
    last = dict(members)
    for key in {k for k, _ in members}:
        if "." not in key:
            assert equals(index, key, last[key]) == [True]
    assert index.evaluate_filter_mask('["exists", "absent"]') == [False]


# --- the first fault's description, against a literal model of the reading rules ----------------

BLANKS = " \t\n\r"
ESCAPE_FAULTS = {"invalid escape", "unexpected end of hex escape", "invalid unicode code point",
                 "lone leading surrogate in hex escape"}


class Fault(Exception):
    """The set of descriptions the rules allow for the first fault met."""

    def __init__(self, *allowed):
        super().__init__(allowed)
        self.allowed = set(allowed)


def model_read(text):
    """None when the text reads, else the descriptions allowed for its first fault."""
    data = text.encode()
    n = len(data)

    def blanks(i):
        while i < n and chr(data[i]) in BLANKS:
            i += 1
        return i

    def string(i):  # data[i] is the opening quote
        i += 1
        while True:
            if i >= n:
                raise Fault("EOF while parsing a string")
            c = data[i]
            if c == 0x22:
                return i + 1
            if c < 0x20:
                raise Fault("control character (\\u0000-\\u001F) found while parsing a string")
            if c != 0x5C:
                i += 1
                continue
            if i + 1 >= n:
                raise Fault("EOF while parsing a string")
            e = chr(data[i + 1])
            if e in '"\\/bfnrt':
                i += 2
                continue
            if e != "u":
                raise Fault(*ESCAPE_FAULTS)
            units = []
            i += 2
            while True:
                hex4 = data[i:i + 4].decode("latin-1")
                if len(hex4) < 4 and all(h in "0123456789abcdefABCDEF" for h in hex4):
                    raise Fault("EOF while parsing a string", *ESCAPE_FAULTS)
                if not all(h in "0123456789abcdefABCDEF" for h in hex4):
                    raise Fault(*ESCAPE_FAULTS)
                unit = int(hex4, 16)
                i += 4
                if units:  # the second half of a pair
                    if not 0xDC00 <= unit <= 0xDFFF:
                        raise Fault(*ESCAPE_FAULTS)
                    break
                if 0xDC00 <= unit <= 0xDFFF:
                    raise Fault(*ESCAPE_FAULTS)
                if not 0xD800 <= unit <= 0xDBFF:
                    break
                units.append(unit)
                if i >= n:
                    raise Fault("EOF while parsing a string", *ESCAPE_FAULTS)
                if data[i:i + 2] != b"\\u":
                    if i + 1 >= n and data[i:i + 1] == b"\\":
                        raise Fault("EOF while parsing a string", *ESCAPE_FAULTS)
                    raise Fault(*ESCAPE_FAULTS)
                i += 2

    def number(i):
        start = i
        if data[i:i + 1] == b"-":
            i += 1
        if i >= n:
            raise Fault("EOF while parsing a value", "invalid number")
        digits = lambda j: j < n and 0x30 <= data[j] <= 0x39  # noqa: E731
        if data[i] == 0x30:
            i += 1
            if digits(i):
                raise Fault("invalid number")
        elif digits(i):
            while digits(i):
                i += 1
        else:
            raise Fault("invalid number")
        if i < n and data[i] == 0x2E:
            i += 1
            if i >= n:
                raise Fault("EOF while parsing a value", "invalid number")
            if not digits(i):
                raise Fault("invalid number")
            while digits(i):
                i += 1
        if i < n and data[i] in b"eE":
            i += 1
            if i < n and data[i] in b"+-":
                i += 1
            if i >= n:
                raise Fault("EOF while parsing a value", "invalid number")
            if not digits(i):
                raise Fault("invalid number")
            while digits(i):
                i += 1
        if math.isinf(float(data[start:i])):
            raise Fault("number out of range")
        return i

    def value(i, depth):
        i = blanks(i)
        if i >= n:
            raise Fault("EOF while parsing a value")
        c = chr(data[i])
        for word in ("null", "true", "false"):
            if c == word[0]:
                for k, expected in enumerate(word):
                    if i + k >= n:
                        raise Fault("EOF while parsing a value", "expected ident")
                    if chr(data[i + k]) != expected:
                        raise Fault("expected ident")
                return i + len(word)
        if c == '"':
            return string(i)
        if c == "-" or c.isdigit():
            return number(i)
        if c not in "[{":
            raise Fault("expected value")
        if depth == 127:
            raise Fault("recursion limit exceeded")
        close, eof = ("]", "EOF while parsing a list") if c == "[" else ("}", "EOF while parsing an object")
        i = blanks(i + 1)
        if i < n and chr(data[i]) == close:
            return i + 1
        if i >= n:
            raise Fault(eof)
        while True:
            if c == "{":
                i = blanks(i)
                if i >= n:
                    raise Fault(eof, "EOF while parsing a value")
                if data[i] != 0x22:
                    raise Fault("key must be a string")
                i = blanks(string(i))
                if i >= n:
                    raise Fault(eof)
                if data[i] != 0x3A:
                    raise Fault("expected `:`")
                i += 1
            i = blanks(value(i, depth + 1))
            if i >= n:
                raise Fault(eof)
            if chr(data[i]) == close:
                return i + 1
            if data[i] != 0x2C:
                raise Fault(f"expected `,` or `{close}`")
            i = blanks(i + 1)
            if i < n and chr(data[i]) == close:
                raise Fault("trailing comma")
            if i >= n:
                raise Fault(eof, "EOF while parsing a value")

    try:
        end = blanks(value(0, 0))
        if end < n:
            raise Fault("trailing characters")
    except Fault as fault:
        return fault.allowed
    return None


@settings(max_examples=1500)
@given(
    st.one_of(
        st.lists(PIECES, max_size=14).map("".join),
        st.tuples(JSON_VALUES, st.integers(0, 2**32)).map(lambda p: mutate(json.dumps(p[0]), random.Random(p[1]))),
        st.builds(lambda depth, inner: "[" * depth + inner + "]" * depth, st.integers(120, 130), st.sampled_from(["", "{}", "[", "1"])),
    )
)
@example('{"a":1,')
@example('["\\ud800"]')
@example('"\\ud800\\u0041"')
@example("1.")
@example("-")
@example("1e+")
def test_first_fault_described_as_the_rules_say(text):
    allowed = model_read(text)
    index = HybridSearchIndex(["only"])
    if allowed is None:
        index.set_metadata_json([text])
        assert strict_reader_accepts(text)
        return
    description = read_error(text).rsplit(" at line ", 1)[0]
    assert description in allowed, (text, description, allowed)
