"""Which texts the library's JSON reader accepts: exactly those Python's strict reader reads, with
the reader's own limits on top (no NaN or Infinity, numbers within the f64 range, at most 127
levels of nesting, no escaped lone surrogate). Shared by tests/test_json_reader.py and
scripts/fuzz_json.py."""

import json
import math


class Rejected(Exception):
    pass


def _reject_constant(name):
    raise Rejected(name)


def _finite_float(text):
    value = float(text)
    if math.isinf(value):
        raise Rejected(text)
    return value


def _int_in_float_range(text):
    value = int(text)
    float(value)  # OverflowError beyond the f64 range
    return value


class Members(list):
    """An object's members as written: a repeated key's earlier values must read too."""


def _nesting(value):
    if isinstance(value, Members):
        return 1 + max((_nesting(v) for _, v in value), default=0)
    if isinstance(value, list):
        return 1 + max((_nesting(v) for v in value), default=0)
    return 0


def _strings_of(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, Members):
        for k, v in value:
            yield k
            yield from _strings_of(v)
    elif isinstance(value, list):
        for v in value:
            yield from _strings_of(v)


def strict_reader_accepts(text):
    try:
        value = json.loads(
            text,
            parse_constant=_reject_constant,
            parse_float=_finite_float,
            parse_int=_int_in_float_range,
            object_pairs_hook=Members,
        )
    except (ValueError, Rejected, OverflowError, RecursionError):
        return False
    if _nesting(value) > 127:
        return False
    # Python keeps escaped lone surrogates in its strings; they are no text.
    return not any(0xD800 <= ord(c) <= 0xDFFF for s in _strings_of(value) for c in s)
