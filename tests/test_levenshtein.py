"""Levenshtein measures, unit and weighted, against a plain dynamic-programming reference."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from metric_measures import (MISSING_INPUTS, MISSING_MEASURES, all_measures, distance_within, four_measures,
                             normalized_distance_within, refuse, similarity_within)
from strategies import elements, seq_pairs

SETTINGS = settings(max_examples=100, deadline=None)


def lev_reference(a, b, insertion=1, deletion=1, substitution=1):
    a, b = elements(a), elements(b)
    row = [j * insertion for j in range(len(b) + 1)]
    for i, x in enumerate(a, 1):
        previous, row = row, [i * deletion] + [0] * len(b)
        for j, y in enumerate(b, 1):
            row[j] = min(
                previous[j] + deletion,
                row[j - 1] + insertion,
                previous[j - 1] + (0 if x == y else substitution),
            )
    return row[-1]


def maximum_reference(n, m, insertion=1, deletion=1, substitution=1):
    delete_insert = deletion * n + insertion * m
    if n < m:
        substitute = substitution * n + insertion * (m - n)
    else:
        substitute = substitution * m + deletion * (n - m)
    return min(delete_insert, substitute)


@SETTINGS
@given(seq_pairs())
def test_unit_measures_match_reference(pair):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    expected = four_measures(lev_reference(s1, s2), max(n, m))
    assert all_measures("levenshtein", s1, s2) == expected
    assert all_measures("levenshtein", s1, s2, weights=(1, 1, 1)) == expected


weight = st.integers(0, 4)


@SETTINGS
@given(seq_pairs(max_len=140), st.tuples(weight, weight, weight))
def test_weighted_measures_match_reference(pair, weights):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    d = lev_reference(s1, s2, *weights)
    assert all_measures("levenshtein", s1, s2, weights=weights) == four_measures(d, maximum_reference(n, m, *weights))


@SETTINGS
@given(seq_pairs(), st.data())
def test_cutoffs(pair, data):
    _, s1, s2 = pair
    n, m = len(elements(s1)), len(elements(s2))
    d, similarity, x, s = four_measures(lev_reference(s1, s2), max(n, m))
    c = data.draw(st.one_of(st.integers(0, max(n, m) + 2), st.sampled_from([d, max(d - 1, 0)])))
    assert v.levenshtein_distance(s1, s2, score_cutoff=c) == distance_within(d, c)
    assert v.levenshtein_similarity(s1, s2, score_cutoff=c) == similarity_within(similarity, c)
    f = data.draw(st.one_of(st.floats(0.0, 1.0), st.sampled_from([x, s])))
    assert v.levenshtein_normalized_distance(s1, s2, score_cutoff=f) == normalized_distance_within(x, f)
    assert v.levenshtein_normalized_similarity(s1, s2, score_cutoff=f) == similarity_within(s, f)


@pytest.mark.parametrize(
    "s1, s2, weights, expected",
    [
        ("flaw", "lawn", None, 2),
        ("ab", "abcde", None, 3),
        ("saturday", "sunday", None, 3),
        ("saturday", "sunday", (1, 1, 2), 4),
        ("saturday", "sunday", (2, 2, 2), 6),
        ("saturday", "sunday", (1, 3, 1), 7),
        ("sunday", "saturday", (1, 3, 1), 3),  # s1 is the side deleted from
        ("", "abc", (3, 7, 1), 9),
        ("abc", "", (3, 7, 1), 21),
        ("", "", (3, 7, 1), 0),
        ("abc", "abd", (1, 1, 2), 2),  # a deletion and an insertion instead of a substitution
        ("a" * 64, "b" * 64, None, 64),  # one-word pattern, all bits used
        ("a" * 65, "a" * 64 + "b", None, 1),  # two blocks, the difference in the last bit
        ("x" + "ab" * 70, "ab" * 70 + "y", None, 2),
        ([300, 1, 300], [300, 300], None, 1),
        ([300, 1, 300], [301], None, 3),  # a value absent from the pattern matches nothing
        ("é", b"\xe9", None, 0),
        # element 0 in short patterns, whose unused positions must match nothing
        (b"\x00", b"\x00\x00\x00", None, 2),
        ([0, 5], [0, 0, 0, 0, 5], None, 3),
        ([0], [2**40, 0, 2**40], None, 2),
        ("a" * 200 + "b" * 100, "b" * 100 + "a" * 200, None, 200),  # five words, two groups of four
        # neighbours in the one run of 256 code points that the tables hold densely stay apart
        ("ж" * 20, "з" * 20, None, 20),
        ("ж" * 80, "з" * 40 + "ж" * 40, None, 40),
        ([70000] * 20, [70001] * 20, None, 20),
        # a pattern of bytes against wide letters with the same low byte: nothing matches
        (b"ab", [353, 354], None, 2),
        (b"ab" * 10, [353, 354] * 10, None, 20),
        (b"ab" * 40, [353, 354] * 40, None, 80),
    ],
)
def test_distance_examples(s1, s2, weights, expected):
    assert v.levenshtein_distance(s1, s2, weights=weights) == expected


@pytest.mark.parametrize(
    "function, s1, s2, kwargs, expected",
    [
        (v.levenshtein_similarity, "flaw", "lawn", {}, 2),
        (v.levenshtein_normalized_distance, "flaw", "lawn", {}, 0.5),
        (v.levenshtein_similarity, "abc", "abd", {"weights": (1, 1, 2)}, 4),
        (v.levenshtein_normalized_distance, "abc", "abd", {"weights": (1, 1, 2)}, 2 / 6),
        (v.levenshtein_normalized_distance, "abc", "xyz", {"weights": (0, 0, 0)}, 0.0),
        (v.levenshtein_normalized_similarity, "abc", "xyz", {"weights": (0, 0, 0)}, 1.0),
        (v.levenshtein_distance, "abc", "xyz", {"score_cutoff": 1}, 2),
        (v.levenshtein_normalized_distance, "abc", "abd", {"score_cutoff": 0.5}, 1 / 3),
        (v.levenshtein_normalized_distance, "abc", "abd", {"score_cutoff": 0.2}, 1.0),
        (v.levenshtein_normalized_similarity, "abc", "abd", {"score_cutoff": 0.7}, 0.0),
        (v.levenshtein_normalized_similarity, "abc", "abd", {"score_cutoff": 0.6}, 1.0 - 1 / 3),
        (v.levenshtein_normalized_similarity, "abc", "abd", {"score_cutoff": float("nan")}, 1.0 - 1 / 3),
    ],
)
def test_measure_examples(function, s1, s2, kwargs, expected):
    assert function(s1, s2, **kwargs) == expected


HUGE = 2**64 - 1


@pytest.mark.parametrize(
    "s1, s2, weights",
    [
        ("abc", "xyz", (HUGE, HUGE, HUGE)),
        ("abcdef", "", (1, HUGE, 1)),
        ("", "abcdef", (HUGE, 1, 1)),
        ("ab", "ba", (2**63, 2**63, 2**63)),
    ],
)
def test_huge_weights_saturate_instead_of_wrapping(s1, s2, weights):
    d = v.levenshtein_distance(s1, s2, weights=weights)
    assert d == min(lev_reference(s1, s2, *weights), HUGE)
    assert 0.0 <= v.levenshtein_normalized_distance(s1, s2, weights=weights) <= 1.0


@pytest.mark.parametrize(
    "weights, error, message",
    [
        ([1, 1, 1], TypeError, "argument 'weights': "),
        ((1, 1), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ((1, 1, 1, 1), ValueError, "expected tuple of length 3, but got tuple of length 4"),
        ((1, -1, 1), OverflowError, ""),
        ((1, 1.0, 1), TypeError, "argument 'weights': "),
        ((1, 1, 2**64), OverflowError, ""),
    ],
)
def test_malformed_weights(weights, error, message):
    with pytest.raises(error) as info:
        v.levenshtein_distance("a", "b", weights=weights)
    assert str(info.value).startswith(message)
    # weights are read before the missing test
    with pytest.raises(error):
        v.levenshtein_distance(None, "b", weights=weights)


def test_weights_accept_a_tuple_subclass_and_index_objects():
    class Weights(tuple):
        pass

    class Two:
        def __index__(self):
            return 2

    assert v.levenshtein_distance("abc", "abd", weights=Weights((1, 1, Two()))) == 2


def test_cutoff_type_errors():
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        v.levenshtein_similarity("abc", "xyz", score_cutoff=1.5)
    with pytest.raises(TypeError):
        v.levenshtein_distance("a", "b", 2)


@pytest.mark.parametrize("missing", MISSING_INPUTS)
def test_missing_input(missing):
    assert all_measures("levenshtein", missing, "abc", processor=refuse) == MISSING_MEASURES
    assert all_measures("levenshtein", "abc", missing, processor=refuse) == MISSING_MEASURES
    with pytest.raises(TypeError, match="score_cutoff"):
        v.levenshtein_distance(missing, "abc", score_cutoff=0.5)


def test_signature_and_doc():
    assert v.levenshtein_distance.__text_signature__ == "(s1, s2, *, weights=None, processor=None, score_cutoff=None)"
    assert v.levenshtein_distance.__doc__ is None
    assert v.levenshtein_normalized_similarity.__text_signature__ == v.levenshtein_distance.__text_signature__
