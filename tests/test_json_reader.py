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


# --- acceptance against Python's strict reader ----------------------------------------------------


class Rejected(Exception):
    pass


def reject_constant(name):
    raise Rejected(name)


def finite_float(text):
    value = float(text)
    if math.isinf(value):
        raise Rejected(text)
    return value


def float_range_int(text):
    value = int(text)
    float(value)  # OverflowError beyond the f64 range
    return value


class Members(list):
    """An object's members as written: a repeated key's earlier values must read too."""


def nesting(value):
    if isinstance(value, Members):
        return 1 + max((nesting(v) for _, v in value), default=0)
    if isinstance(value, list):
        return 1 + max((nesting(v) for v in value), default=0)
    if isinstance(value, dict):
        return 1 + max((nesting(v) for v in value.values()), default=0)
    return 0


def strings_of(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, Members):
        for k, v in value:
            yield k
            yield from strings_of(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings_of(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            yield k
            yield from strings_of(v)


def reference_accepts(text):
    try:
        value = json.loads(
            text,
            parse_constant=reject_constant,
            parse_float=finite_float,
            parse_int=float_range_int,
            object_pairs_hook=Members,
        )
    except (ValueError, Rejected, OverflowError, RecursionError):
        return False
    if nesting(value) > 127:
        return False
    # Python keeps escaped lone surrogates in its strings; they are no text.
    return not any(0xD800 <= ord(c) <= 0xDFFF for s in strings_of(value) for c in s)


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
    if reference_accepts(text):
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
