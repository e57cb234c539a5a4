"""Hamming measures with and without padding against a plain reference."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from metric_measures import (MISSING_INPUTS, MISSING_MEASURES, all_measures, distance_within, four_measures,
                             normalized_distance_within, refuse, similarity_within)
from strategies import elements, seq_pairs

SETTINGS = settings(max_examples=200, deadline=None)


def hamming_reference(a, b):
    a, b = elements(a), elements(b)
    return sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))


def expected_measures(s1, s2):
    return four_measures(hamming_reference(s1, s2), max(len(elements(s1)), len(elements(s2))))


@SETTINGS
@given(seq_pairs())
def test_padded_measures_match_reference(pair):
    _, s1, s2 = pair
    assert all_measures("hamming", s1, s2) == expected_measures(s1, s2)


@SETTINGS
@given(seq_pairs(same_length=True))
def test_unpadded_measures_on_equal_lengths_match_padded(pair):
    _, s1, s2 = pair
    assert all_measures("hamming", s1, s2, pad=False) == expected_measures(s1, s2)


@SETTINGS
@given(seq_pairs(), st.data())
def test_cutoffs(pair, data):
    _, s1, s2 = pair
    d, similarity, x, s = expected_measures(s1, s2)
    c = data.draw(st.integers(0, max(len(elements(s1)), len(elements(s2))) + 2))
    assert v.hamming_distance(s1, s2, score_cutoff=c) == distance_within(d, c)
    assert v.hamming_similarity(s1, s2, score_cutoff=c) == similarity_within(similarity, c)
    f = data.draw(st.one_of(st.floats(0.0, 1.0), st.sampled_from([x, s])))
    assert v.hamming_normalized_distance(s1, s2, score_cutoff=f) == normalized_distance_within(x, f)
    assert v.hamming_normalized_similarity(s1, s2, score_cutoff=f) == similarity_within(s, f)


@pytest.mark.parametrize(
    "function, s1, s2, kwargs, expected",
    [
        (v.hamming_distance, "abc", "abd", {}, 1),
        (v.hamming_distance, "abc", "ab", {}, 1),
        (v.hamming_distance, "", "abc", {}, 3),
        (v.hamming_similarity, "", "abc", {}, 0),
        (v.hamming_normalized_distance, "", "abc", {}, 1.0),
        (v.hamming_similarity, "abcd", "abxd", {}, 3),
        (v.hamming_normalized_similarity, "abcd", "abxd", {}, 0.75),
        (v.hamming_similarity, "abcde", "abc", {}, 3),
        (v.hamming_distance, "abc", "xyz", {"score_cutoff": 1}, 2),
        (v.hamming_normalized_distance, "abcd", "abxd", {"score_cutoff": 0.2}, 1.0),
        (v.hamming_normalized_distance, "abcd", "abxd", {"score_cutoff": 0.3}, 0.25),
        (v.hamming_normalized_similarity, "abcd", "abxd", {"score_cutoff": 0.8}, 0.0),
        (v.hamming_distance, "é", b"\xe9", {"pad": False}, 0),  # widened, compared as numbers
        (v.hamming_distance, [2**64 - 1, 300], [2**64 - 1, 301], {}, 1),
        (v.hamming_distance, None, "abc", {"pad": False}, 0),  # missing: no length check
        (v.hamming_distance, "ab ", "ab", {"pad": False, "processor": str.strip}, 0),  # checked after processing
    ],
)
def test_examples(function, s1, s2, kwargs, expected):
    assert function(s1, s2, **kwargs) == expected


@pytest.mark.parametrize("pad", [True, False])
def test_both_empty(pad):
    assert all_measures("hamming", "", "", pad=pad) == four_measures(0, 0) == (0, 0, 0.0, 1.0)


def test_unequal_lengths_without_padding_raise():
    with pytest.raises(ValueError) as info:
        v.hamming_distance("abc", "ab", pad=False)
    assert str(info.value) == "Sequences are not the same length."


class LookalikeBool:
    """Named like numpy's bool scalar, but from another module."""

    def __bool__(self):
        return False


LookalikeBool.__name__ = LookalikeBool.__qualname__ = "bool_"


@pytest.mark.parametrize("pad", [0, 1, None, "yes", LookalikeBool()])
def test_pad_must_be_a_bool(pad):
    with pytest.raises(TypeError, match="^argument 'pad': "):
        v.hamming_distance("abc", "abc", pad=pad)
    # pad is converted before the missing test
    with pytest.raises(TypeError):
        v.hamming_distance(None, "abc", pad=pad)


def test_numpy_bool_is_accepted():
    np = pytest.importorskip("numpy")
    assert v.hamming_distance("abc", "ab", pad=np.bool_(True)) == 1
    with pytest.raises(ValueError):
        v.hamming_distance("abc", "ab", pad=np.bool_(False))


@pytest.mark.parametrize("missing", MISSING_INPUTS)
def test_missing_input(missing):
    assert all_measures("hamming", missing, "abc", processor=refuse) == MISSING_MEASURES
    assert all_measures("hamming", "abc", missing, processor=refuse) == MISSING_MEASURES


def test_signature_and_doc():
    assert v.hamming_distance.__text_signature__ == "(s1, s2, *, pad=True, processor=None, score_cutoff=None)"
    assert v.hamming_similarity.__doc__ is None
