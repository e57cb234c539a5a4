"""Common prefix and common suffix lengths and their four measures."""
import math

import pytest
from hypothesis import given, settings

import _velkarin as v
from metric_measures import MISSING_MEASURES, all_measures, four_measures, measure
from strategies import elements, mixed_width_pairs, seq_pairs


def prefix_reference(a, b):
    k = 0
    while k < min(len(a), len(b)) and a[k] == b[k]:
        k += 1
    return k


def postfix_reference(a, b):
    return prefix_reference(a[::-1], b[::-1])


FAMILIES = [("prefix", prefix_reference), ("postfix", postfix_reference)]


@pytest.mark.parametrize("family, reference", FAMILIES)
@settings(max_examples=250, deadline=None)
@given(pair=mixed_width_pairs())
def test_four_measures_follow_the_reference_length(family, reference, pair):
    a, s1, b, s2 = pair
    k = reference(a, b)
    longest = max(len(a), len(b))
    assert all_measures(family, s1, s2) == four_measures(longest - k, longest)


@pytest.mark.parametrize("family, reference", FAMILIES)
@settings(max_examples=100, deadline=None)
@given(pair=seq_pairs())
def test_long_inputs_follow_the_reference_length(family, reference, pair):
    # Pairs a few edits apart share long starts and ends, across 64 elements and in every width.
    _, s1, s2 = pair
    a, b = elements(s1), elements(s2)
    k = reference(a, b)
    assert measure(family, "similarity")(s1, s2) == k
    assert measure(family, "distance")(s1, s2) == max(len(a), len(b)) - k


@pytest.mark.parametrize(
    "function, s1, s2, expected",
    [
        ("prefix_similarity", "abc", "abd", 2),
        ("prefix_distance", "abc", "abd", 1),
        ("prefix_normalized_distance", "abc", "abd", 0.3333333333333333),
        ("prefix_normalized_similarity", "abc", "abd", 0.6666666666666667),
        ("postfix_similarity", "abc", "abd", 0),
        ("postfix_distance", "abc", "abd", 3),
        ("postfix_normalized_distance", "abc", "abd", 1.0),
        ("postfix_normalized_similarity", "abc", "abd", 0.0),
        ("prefix_distance", "abcd", "xbcd", 4),
        ("postfix_similarity", "abcd", "xbcd", 3),
        ("postfix_distance", "abcd", "xbcd", 1),
        ("postfix_normalized_distance", "abcd", "xbcd", 0.25),
        ("postfix_normalized_similarity", "abcd", "xbcd", 0.75),
        ("prefix_distance", "aaa", "aa", 1),  # prefix and suffix overlap in the shorter input
        ("postfix_distance", "aaa", "aa", 1),
        ("prefix_normalized_distance", "abab", "ab", 0.5),
        ("postfix_normalized_distance", "abab", "ab", 0.5),
        ("prefix_similarity", "", "abc", 0),
        ("postfix_normalized_distance", "abc", "", 1.0),
        ("prefix_similarity", "h\u00e9llo", [104, 233, 108, 108, 111], 5),  # widened code points
        ("postfix_similarity", "h\u00e9llo", [104, 233, 108, 108, 111], 5),
    ],
)
def test_known_values(function, s1, s2, expected):
    assert getattr(v, function)(s1, s2) == expected


@pytest.mark.parametrize("family", ["prefix", "postfix"])
def test_two_empty_inputs(family):
    assert all_measures(family, "", "") == four_measures(0, 0) == (0, 0, 0.0, 1.0)


@pytest.mark.parametrize(
    "function, s1, s2, cutoff, expected",
    [
        ("prefix_distance", "abcd", "xbcd", 2, 3),  # above the cutoff: cutoff + 1
        ("prefix_distance", "abcd", "xbcd", 4, 4),
        ("prefix_normalized_distance", "abc", "abd", 0.5, 0.3333333333333333),
        ("prefix_normalized_distance", "abc", "abd", 0.3, 1.0),
        ("postfix_normalized_similarity", "abcd", "xbcd", 0.8, 0.0),
        ("postfix_normalized_similarity", "abcd", "xbcd", 0.75, 0.75),
        ("postfix_normalized_distance", "abcd", "xbcd", math.nan, 0.25),  # NaN fails every comparison
        ("postfix_normalized_similarity", "abcd", "xbcd", math.nan, 0.75),
    ],
)
def test_score_cutoff(function, s1, s2, cutoff, expected):
    assert getattr(v, function)(s1, s2, score_cutoff=cutoff) == expected


@pytest.mark.parametrize("family", ["prefix", "postfix"])
def test_integer_cutoff_must_be_unsigned(family):
    with pytest.raises(OverflowError):
        measure(family, "similarity")("a", "b", score_cutoff=-1)


@pytest.mark.parametrize("family", ["prefix", "postfix"])
def test_missing_input_gives_the_fixed_result(family):
    assert all_measures(family, None, "abc") == MISSING_MEASURES
    assert all_measures(family, "abc", math.nan) == MISSING_MEASURES
