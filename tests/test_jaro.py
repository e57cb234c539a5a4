"""Jaro and Jaro-Winkler similarities and their four measures, compared bit for bit."""
import math
import struct

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import _velkarin as v
from strategies import elements, mixed_width_pairs, seq_pairs


def jaro_reference(a, b):
    n, m = len(a), len(b)
    if n == 0 and m == 0:
        return 1.0
    if n == 0 or m == 0:
        return 0.0
    window = max(max(n, m) // 2 - 1, 0)
    taken = [False] * m
    matched_a = []
    for i in range(n):
        for k in range(max(0, i - window), min(m, i + window + 1)):
            if not taken[k] and b[k] == a[i]:
                taken[k] = True
                matched_a.append(a[i])
                break
    matches = len(matched_a)
    if matches == 0:
        return 0.0
    matched_b = [b[k] for k in range(m) if taken[k]]
    t = sum(x != y for x, y in zip(matched_a, matched_b)) // 2
    return ((matches / n + matches / m) + (float(matches) - float(t)) / matches) / 3.0


def jaro_winkler_reference(a, b, weight):
    j = jaro_reference(a, b)
    if j < 0.7:
        return j
    prefix = 0
    while prefix < min(4, len(a), len(b)) and a[prefix] == b[prefix]:
        prefix += 1
    boosted = j + (1.0 - j) * (weight * prefix)
    return 1.0 if boosted > 1.0 else boosted


def bits(x):
    return struct.pack("<d", x)


weights = st.one_of(
    st.just(0.1), st.floats(-1.0, 1.0), st.sampled_from([0.25, 0.5, -0.5, math.nan, math.inf])
)


@settings(max_examples=250, deadline=None)
@given(pair=mixed_width_pairs())
def test_jaro_measures_follow_the_reference(pair):
    a, s1, b, s2 = pair
    j = jaro_reference(a, b)
    assert bits(v.jaro_similarity(s1, s2)) == bits(j)
    assert bits(v.jaro_normalized_similarity(s1, s2)) == bits(j)
    assert bits(v.jaro_distance(s1, s2)) == bits(1.0 - j)
    assert bits(v.jaro_normalized_distance(s1, s2)) == bits(1.0 - j)


@settings(max_examples=250, deadline=None)
@given(pair=mixed_width_pairs(), weight=weights)
def test_jaro_winkler_measures_follow_the_reference(pair, weight):
    a, s1, b, s2 = pair
    j = jaro_winkler_reference(a, b, weight)
    assert bits(v.jaro_winkler_similarity(s1, s2, prefix_weight=weight)) == bits(j)
    assert bits(v.jaro_winkler_normalized_similarity(s1, s2, prefix_weight=weight)) == bits(j)
    assert bits(v.jaro_winkler_distance(s1, s2, prefix_weight=weight)) == bits(1.0 - j)
    assert bits(v.jaro_winkler_normalized_distance(s1, s2, prefix_weight=weight)) == bits(1.0 - j)


WORD_ALPHABET = "ab\x00\U0010ffff"


@settings(max_examples=300, deadline=None)
@given(
    s1=st.text(alphabet=WORD_ALPHABET, max_size=64),
    s2=st.text(alphabet=WORD_ALPHABET, min_size=7, max_size=18),
)
@example(s1="ab" * 32, s2="ba" * 8)
@example(s1="a\x00" * 31 + "b", s2="\x00" * 9)
def test_texts_on_both_sides_of_the_one_and_two_vector_patterns(s1, s2):
    # s2 is the pattern: 8, 9, 16 and 17 code points are the seams of its vector forms, and a
    # 64-element s1 gives the widest window a word holds. NUL and the highest code point stand
    # next to the values that pad the vectors.
    for a, b in [(s1, s2), (s2, s1)]:
        assert bits(v.jaro_winkler_similarity(a, b)) == bits(jaro_winkler_reference(a, b, 0.1))


@settings(max_examples=100, deadline=None)
@given(pair=seq_pairs(), weight=st.sampled_from([0.1, 0.25, 0.3, -0.2]))
def test_long_inputs_follow_the_reference(pair, weight):
    # Hundreds of elements: match windows far wider than a machine word, in every width pairing.
    _, s1, s2 = pair
    a, b = elements(s1), elements(s2)
    assert bits(v.jaro_similarity(s1, s2)) == bits(jaro_reference(a, b))
    assert bits(v.jaro_winkler_similarity(s1, s2, prefix_weight=weight)) == bits(
        jaro_winkler_reference(a, b, weight)
    )


@settings(max_examples=100, deadline=None)
@given(pair=mixed_width_pairs())
def test_jaro_winkler_defaults_to_a_weight_of_one_tenth(pair):
    _, s1, _, s2 = pair
    assert bits(v.jaro_winkler_similarity(s1, s2)) == bits(
        v.jaro_winkler_similarity(s1, s2, prefix_weight=0.1)
    )


@pytest.mark.parametrize(
    "function, s1, s2, kwargs, expected",
    [
        ("jaro_similarity", "MARTHA", "MARHTA", {}, 0.9444444444444445),
        ("jaro_distance", "MARTHA", "MARHTA", {}, 0.05555555555555547),
        ("jaro_winkler_similarity", "MARTHA", "MARHTA", {}, 0.9611111111111111),
        ("jaro_winkler_distance", "MARTHA", "MARHTA", {}, 0.03888888888888886),
        ("jaro_winkler_similarity", "DWAYNE", "DUANE", {}, 0.8400000000000001),
        ("jaro_similarity", "ab", "ba", {}, 0.0),  # window 0: no element matches
        ("jaro_distance", "ab", "ba", {}, 1.0),
        ("jaro_similarity", "abc", "cba", {}, 0.5555555555555555),
        ("jaro_winkler_similarity", "abc", "cba", {}, 0.5555555555555555),  # below 0.7: no boost
        ("jaro_winkler_similarity", "abcdef", "abcdxy", {}, 0.8666666666666666),  # prefix counts 4
        ("jaro_winkler_similarity", "abcdef", "abcdeg", {}, 0.9333333333333333),
        ("jaro_winkler_similarity", "abcdef", "abcdeg", {"prefix_weight": 0.5}, 1.0),  # capped
        ("jaro_winkler_similarity", "abcdef", "abcdeg", {"prefix_weight": -0.5}, 0.6666666666666669),
        ("jaro_winkler_similarity", "abcdefgh", "abcdefgx", {"prefix_weight": 0.3}, 1.0),
        # Jaro one step above 0.7 (M = 3 of 5 and 6) is boosted; one step below it (M = 11 of 12
        # and 60) is returned unchanged although four leading elements agree.
        ("jaro_similarity", "abcxy", "abczzz", {}, 0.7000000000000001),
        ("jaro_winkler_similarity", "abcxy", "abczzz", {}, 0.79),
        ("jaro_similarity", "a" * 11 + "x", "a" * 11 + "y" * 49, {}, 0.6999999999999998),
        ("jaro_winkler_similarity", "a" * 11 + "x", "a" * 11 + "y" * 49, {}, 0.6999999999999998),
        ("jaro_similarity", "", "", {}, 1.0),
        ("jaro_winkler_distance", "", "", {}, 0.0),
        ("jaro_similarity", "", "a", {}, 0.0),
        ("jaro_winkler_normalized_distance", "a", "", {}, 1.0),
    ],
)
def test_known_values(function, s1, s2, kwargs, expected):
    assert bits(getattr(v, function)(s1, s2, **kwargs)) == bits(expected)


@pytest.mark.parametrize(
    "function, cutoff, expected",
    [
        ("jaro_distance", 0.05, 1.0),
        ("jaro_distance", 0.1, 0.05555555555555547),
        ("jaro_distance", 1.0, 0.05555555555555547),
        ("jaro_normalized_distance", 0.05, 1.0),
        ("jaro_similarity", 0.95, 0.0),
        ("jaro_similarity", 0.9444444444444445, 0.9444444444444445),
        ("jaro_normalized_similarity", 0.95, 0.0),
        ("jaro_winkler_similarity", 0.97, 0.0),
        ("jaro_winkler_distance", 0.03, 1.0),
        ("jaro_similarity", math.nan, 0.9444444444444445),  # NaN fails every comparison
        ("jaro_distance", math.nan, 0.05555555555555547),
        ("jaro_winkler_normalized_distance", math.nan, 0.03888888888888886),
        ("jaro_winkler_normalized_similarity", math.nan, 0.9611111111111111),
    ],
)
def test_score_cutoff(function, cutoff, expected):
    assert getattr(v, function)("MARTHA", "MARHTA", score_cutoff=cutoff) == expected


def test_nan_prefix_weight_stays_nan_instead_of_capping_to_one():
    assert math.isnan(v.jaro_winkler_similarity("MARTHA", "MARHTA", prefix_weight=math.nan))
    assert math.isnan(v.jaro_winkler_distance("MARTHA", "MARHTA", prefix_weight=math.nan))


def test_prefix_weight_none_is_refused_with_the_argument_name():
    with pytest.raises(TypeError, match="^argument 'prefix_weight': "):
        v.jaro_winkler_similarity("a", "b", prefix_weight=None)


class Index:
    def __index__(self):
        return 1


class Float:
    def __init__(self, value=0.25, error=None):
        self.value, self.error = value, error

    def __float__(self):
        if self.error is not None:
            raise self.error
        return self.value


class OwnTypeError(TypeError):
    pass


@pytest.mark.parametrize(
    "weight, same_as",
    [
        (1, 1.0),  # an int is read as a float
        (True, 1.0),
        (Index(), 1.0),  # through __index__
        (Float(0.25), 0.25),  # through __float__
    ],
)
def test_prefix_weight_takes_anything_with_a_float_value(weight, same_as):
    for s1, s2 in [("abcdef", "abcdeg"), ("MARTHA", "MARHTA"), ("DWAYNE", "DUANE")]:
        assert bits(v.jaro_winkler_similarity(s1, s2, prefix_weight=weight)) == bits(
            v.jaro_winkler_similarity(s1, s2, prefix_weight=same_as)
        )


@pytest.mark.parametrize(
    "weight, error, message",
    [
        ("0.1", TypeError, "^argument 'prefix_weight': "),  # strings are never parsed
        (Float(error=TypeError("no float")), TypeError, "^argument 'prefix_weight': no float$"),
        (Float(error=OwnTypeError("own")), OwnTypeError, "^own$"),  # only an exact TypeError is renamed
        (Float(error=ValueError("bad")), ValueError, "^bad$"),
        # too large for a float: the interpreter's error, unchanged
        pytest.param(10**400, OverflowError, "too large", id="int-beyond-float-range"),
    ],
)
def test_prefix_weight_conversion_errors(weight, error, message):
    with pytest.raises(error, match=message) as info:
        v.jaro_winkler_distance("a", "b", prefix_weight=weight)
    if error is not TypeError:
        assert "prefix_weight" not in str(info.value)


@pytest.mark.parametrize(
    "function, expected",
    [
        ("jaro_distance", 0.0),
        ("jaro_normalized_distance", 1.0),
        ("jaro_similarity", 0.0),
        ("jaro_normalized_similarity", 0.0),
        ("jaro_winkler_distance", 0.0),
        ("jaro_winkler_normalized_distance", 1.0),
        ("jaro_winkler_similarity", 0.0),
        ("jaro_winkler_normalized_similarity", 0.0),
    ],
)
def test_missing_input_gives_the_fixed_result(function, expected):
    assert getattr(v, function)(None, "abc") == expected
    assert getattr(v, function)("abc", math.nan) == expected


@pytest.mark.parametrize(
    "function, kwargs, name",
    [
        ("jaro_distance", {"score_cutoff": "0.5"}, "score_cutoff"),
        ("jaro_similarity", {"score_cutoff": "0.5"}, "score_cutoff"),
        ("jaro_winkler_similarity", {"prefix_weight": "0.5"}, "prefix_weight"),
        ("jaro_winkler_normalized_distance", {"prefix_weight": None}, "prefix_weight"),
        # parameter order, not keyword order: the weight is converted before the cutoff
        ("jaro_winkler_similarity", {"score_cutoff": "0.5", "prefix_weight": "0.5"}, "prefix_weight"),
    ],
)
def test_arguments_convert_before_the_missing_test(function, kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        getattr(v, function)(None, "abc", **kwargs)


def test_processor_is_applied_to_both_inputs():
    assert v.jaro_similarity("martha", "MARHTA", processor=str.upper) == 0.9444444444444445


def test_text_signatures():
    assert v.jaro_similarity.__text_signature__ == "(s1, s2, *, processor=None, score_cutoff=None)"
    assert (
        v.jaro_winkler_distance.__text_signature__
        == "(s1, s2, *, prefix_weight=0.1, processor=None, score_cutoff=None)"
    )
