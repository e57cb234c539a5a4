"""Indel distance and LCS measures against a plain dynamic-programming reference."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from lcs_table import lcs_length
from metric_measures import (MISSING_INPUTS, MISSING_MEASURES, all_measures, distance_within, four_measures, normalized,
                             normalized_distance_within, refuse, similarity_within)
from strategies import elements, seq_pairs

SETTINGS = settings(max_examples=150, deadline=None)


@SETTINGS
@given(seq_pairs())
def test_indel_measures_match_reference(pair):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    d = n + m - 2 * lcs_length(elements(s1), elements(s2))
    assert all_measures("indel", s1, s2) == four_measures(d, n + m)


@SETTINGS
@given(seq_pairs())
def test_lcs_measures_match_reference(pair):
    _, s1, s2 = pair
    lcs = lcs_length(elements(s1), elements(s2))
    longest = max(len(elements(s1)), len(elements(s2)))
    assert all_measures("lcs_seq", s1, s2) == four_measures(longest - lcs, longest)


@SETTINGS
@given(seq_pairs(), st.data())
def test_indel_integer_cutoffs_are_exact_or_rejected(pair, data):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    d = n + m - 2 * lcs_length(elements(s1), elements(s2))
    # Cutoffs at the distance itself and next to it are where an early exit goes wrong.
    c = data.draw(st.one_of(st.integers(0, n + m + 2), st.sampled_from([d, max(d - 1, 0), d + 1])))
    assert v.indel_distance(s1, s2, score_cutoff=c) == distance_within(d, c)
    assert v.indel_similarity(s1, s2, score_cutoff=c) == similarity_within(n + m - d, c)


@SETTINGS
@given(seq_pairs(), st.data())
def test_indel_float_cutoffs_never_reject_a_passing_pair(pair, data):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    d = n + m - 2 * lcs_length(elements(s1), elements(s2))
    x, s = normalized(d, n + m)
    c = data.draw(st.one_of(st.floats(0.0, 1.0), st.sampled_from([x, s, math.nextafter(x, 0), math.nextafter(s, 2)])))
    assert v.indel_normalized_distance(s1, s2, score_cutoff=c) == normalized_distance_within(x, c)
    assert v.indel_normalized_similarity(s1, s2, score_cutoff=c) == similarity_within(s, c)


@SETTINGS
@given(seq_pairs(), st.data())
def test_lcs_cutoffs(pair, data):
    _, s1, s2 = pair
    lcs = lcs_length(elements(s1), elements(s2))
    longest = max(len(elements(s1)), len(elements(s2)))
    c = data.draw(st.integers(0, longest + 2))
    assert v.lcs_seq_distance(s1, s2, score_cutoff=c) == distance_within(longest - lcs, c)
    assert v.lcs_seq_similarity(s1, s2, score_cutoff=c) == similarity_within(lcs, c)
    f = data.draw(st.floats(0.0, 1.0))
    x, s = normalized(longest - lcs, longest)
    assert v.lcs_seq_normalized_distance(s1, s2, score_cutoff=f) == normalized_distance_within(x, f)
    assert v.lcs_seq_normalized_similarity(s1, s2, score_cutoff=f) == similarity_within(s, f)


@pytest.mark.parametrize(
    "function, s1, s2, kwargs, expected",
    [
        (v.indel_distance, "abcd", "bcda", {}, 2),
        (v.indel_distance, "abc", "abd", {}, 2),
        (v.indel_similarity, "abc", "abd", {}, 4),
        (v.indel_normalized_distance, "abc", "abd", {}, 2 / 6),
        (v.indel_distance, "abc", "abd", {"score_cutoff": 1}, 2),  # c + 1
        (v.indel_distance, "abc", "abd", {"score_cutoff": 2}, 2),  # equal to the bound passes
        (v.indel_distance, "abcd", "bcda", {"score_cutoff": 1}, 2),  # rejected by the LCS scan itself
        (v.indel_normalized_distance, "abc", "abd", {"score_cutoff": 0.3}, 1.0),
        (v.indel_normalized_distance, "abc", "abd", {"score_cutoff": 0.4}, 2 / 6),
        (v.indel_normalized_similarity, "abc", "abd", {"score_cutoff": 0.6}, 1.0 - 2 / 6),
        (v.indel_normalized_similarity, "abc", "abd", {"score_cutoff": 0.7}, 0.0),
        # exactly at the cutoff: a bound of floor((1 - c) * 6) would round down to 1 and reject it
        (v.indel_normalized_similarity, "abc", "abd", {"score_cutoff": 0.6666666666666667}, 0.6666666666666667),
        # the same for the distance: floor((13 / 23) * 23) is 12
        (v.indel_normalized_distance, "abcdefghijk", "abcdeyyyyyyy", {"score_cutoff": 13 / 23}, 13 / 23),
        # a similarity cutoff is a floor on the similarity, never a cap on the distance
        (v.indel_similarity, "abc", "abd", {"score_cutoff": 1}, 4),
        (v.indel_similarity, "abc", "abd", {"score_cutoff": 2}, 4),
        (v.indel_similarity, "abc", "abd", {"score_cutoff": 4}, 4),
        (v.indel_similarity, "abc", "abd", {"score_cutoff": 5}, 0),
        (v.indel_similarity, "abc", "abd", {"score_cutoff": 7}, 0),  # above n + m
        (v.indel_normalized_distance, "", "", {}, 0.0),
        (v.indel_normalized_similarity, "", "", {}, 1.0),
        (v.indel_similarity, "", "", {}, 0),
        (v.indel_distance, "abXcd", "abYcd", {}, 2),
        (v.indel_distance, "é", b"e", {}, 2),  # 32-bit against 8-bit
        (v.indel_distance, b"\xe9", "é", {}, 0),  # byte 0xE9 and code point U+00E9 are one element
        (v.indel_distance, [300, 1, 300], [300, 300], {}, 1),
        (v.indel_distance, [300, 1, 300], [301], {}, 4),
        (v.lcs_seq_distance, "abcd", "ab", {}, 2),
        (v.lcs_seq_similarity, "abcd", "ab", {}, 2),
        (v.lcs_seq_similarity, "abcd", "bcda", {}, 3),
        (v.lcs_seq_similarity, "xabcd", "xbcda", {}, 4),
        (v.lcs_seq_normalized_similarity, "abcd", "ab", {}, 0.5),
        (v.lcs_seq_normalized_distance, "ab", "ba", {"score_cutoff": 0.5}, 0.5),
        (v.lcs_seq_normalized_similarity, "ab", "ba", {"score_cutoff": 0.1}, 0.5),
        (v.indel_distance, "a" * 64 + "b", "b", {}, 64),  # last bit of the one-word pattern
        (v.indel_distance, "a" * 128, "a" * 128, {"score_cutoff": 0}, 0),
        (v.lcs_seq_similarity, "a" * 65, "a", {}, 1),
        (v.indel_distance, "x" * 70, "yyy", {"score_cutoff": 72}, 73),
        (v.indel_distance, "x" * 70, "xxx", {"score_cutoff": 67}, 67),
        (v.lcs_seq_similarity, b"\x00\x01", b"\x00" * 10, {}, 1),  # unused pattern positions match nothing
        (v.lcs_seq_similarity, [0, 7], [0] * 30, {}, 1),
        (v.lcs_seq_similarity, [2**64 - 1, 0], [0, 0, 2**64 - 1], {}, 1),
        # neighbours in the one run of 256 values that the tables hold densely stay apart
        (v.indel_distance, [70000] * 20, [70001] * 20, {}, 40),
        (v.lcs_seq_similarity, "жз" * 50, "з" * 100, {}, 50),
        # a pattern of bytes against wide letters with the same low byte: nothing matches
        (v.lcs_seq_similarity, b"ab", [353, 354], {}, 0),
        (v.lcs_seq_similarity, b"ab" * 10, [353, 354] * 10, {}, 0),
        (v.lcs_seq_similarity, b"ab" * 40, [353, 354] * 40, {}, 0),
    ],
)
def test_examples(function, s1, s2, kwargs, expected):
    assert function(s1, s2, **kwargs) == expected


@pytest.mark.parametrize("missing", MISSING_INPUTS)
@pytest.mark.parametrize("family", ["indel", "lcs_seq"])
def test_missing_input_gives_the_fixed_result_without_the_processor(family, missing):
    assert all_measures(family, missing, "abc", processor=refuse) == MISSING_MEASURES
    assert all_measures(family, "abc", missing, processor=refuse) == MISSING_MEASURES


def test_missing_first_input_is_answered_before_the_second_is_converted():
    assert v.indel_distance(None, 5) == 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: v.indel_distance(None, "a", score_cutoff=1.5), TypeError, "argument 'score_cutoff': "),
        (lambda: v.lcs_seq_similarity("abc", "abc", score_cutoff=1.5), TypeError, "argument 'score_cutoff': "),
        (lambda: v.indel_distance("a", "b", score_cutoff=-1), OverflowError, ""),
        (lambda: v.lcs_seq_similarity("abc", "abc", score_cutoff=-1), OverflowError, ""),
        (lambda: v.indel_distance("a", "b", processor=lambda s: None), TypeError, "expected str, bytes, or sequence"),
        (lambda: v.indel_distance("a", "b", 2), TypeError, ""),  # the cutoff is keyword-only
    ],
)
def test_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value).startswith(message)
    if error is OverflowError:
        assert "argument" not in str(info.value)


def test_float_cutoff_accepts_integers_and_bools():
    assert v.indel_normalized_distance("a", "b", score_cutoff=1) == 1.0
    assert v.indel_normalized_distance("a", "b", score_cutoff=True) == 1.0
    assert v.indel_distance("a", "b", score_cutoff=True) == 2


def test_nan_cutoff_lets_every_value_pass():
    nan = float("nan")
    assert v.indel_normalized_distance("abc", "abd", score_cutoff=nan) == 2 / 6
    assert v.indel_normalized_similarity("abc", "abd", score_cutoff=nan) == 1.0 - 2 / 6


def test_processor_runs_on_both_inputs_before_the_kernel():
    assert v.indel_distance("ABC", "abc", processor=str.lower) == 0


def test_signature_and_doc():
    for name in ("indel", "lcs_seq"):
        for measure in ("distance", "similarity", "normalized_distance", "normalized_similarity"):
            function = getattr(v, f"{name}_{measure}")
            assert function.__text_signature__ == "(s1, s2, *, processor=None, score_cutoff=None)"
            assert function.__doc__ is None
