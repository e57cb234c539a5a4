import subprocess
import sys
from collections import Counter

import pytest
from hypothesis import given, settings, strategies as st

import velkarin


def ngram_reference(s1, s2, n):
    """(jaccard, sorensen_dice) over the multisets of overlapping n-grams."""
    s1, s2 = list(s1), list(s2)
    if not s1 and not s2:
        return 1.0, 1.0
    if len(s1) < n or len(s2) < n:
        return 0.0, 0.0
    c1 = Counter(tuple(s1[k : k + n]) for k in range(len(s1) - n + 1)) if n else Counter()
    c2 = Counter(tuple(s2[k : k + n]) for k in range(len(s2) - n + 1)) if n else Counter()
    shared = sum((c1 & c2).values())
    total = (len(s1) - n + 1) + (len(s2) - n + 1)
    return float(shared) / float(total - shared), (float(shared) + float(shared)) / float(total)


@pytest.mark.parametrize(
    "s1, s2, n, jaccard, dice",
    [
        ("night", "nacht", 2, 0.14285714285714285, 0.25),  # one common bigram of four on each side
        ("abab", "abab", 2, 1.0, 1.0),  # ab counts twice on each side
        ("aaaa", "aa", 2, 0.3333333333333333, 0.5),
        ("abc", "abd", 2, 0.3333333333333333, 0.5),
        ("", "", 2, 1.0, 1.0),
        ("", "", 0, 1.0, 1.0),
        ("a", "a", 2, 0.0, 0.0),  # shorter than n
        ("a", "a", 1, 1.0, 1.0),
        ("abc", "abc", 0, 0.0, 0.0),  # no n-grams of length 0
        ("abc", "", 1, 0.0, 0.0),
        ("abc", b"abc", 2, 1.0, 1.0),  # an ASCII str and bytes are both 8-bit
        ("héllo", "hällo", 2, 0.3333333333333333, 0.5),
        ([1, 2, 3, 1, 2], (1, 2, 9), 2, 0.2, 0.3333333333333333),  # 12 23 31 12 against 12 29
    ],
)
def test_values(s1, s2, n, jaccard, dice):
    assert velkarin.jaccard(s1, s2, n=n) == jaccard
    assert velkarin.sorensen_dice(s1, s2, n=n) == dice


def test_default_n_is_two():
    assert velkarin.jaccard("night", "nacht") == 0.14285714285714285
    assert velkarin.sorensen_dice("night", "nacht") == 0.25


@pytest.mark.parametrize(
    "function, s1, s2, cutoff, result",
    [
        (velkarin.jaccard, "night", "nacht", 0.2, 0.0),
        (velkarin.sorensen_dice, "night", "nacht", 0.25, 0.25),  # equal to the cutoff passes
        (velkarin.jaccard, "", "", 1.5, 0.0),  # the floor applies to the empty-pair value too
        (velkarin.sorensen_dice, "night", "nacht", float("nan"), 0.25),
    ],
)
def test_similarity_floor(function, s1, s2, cutoff, result):
    assert function(s1, s2, score_cutoff=cutoff) == result


@pytest.mark.parametrize(
    "s1, s2",
    [
        ("", []),  # the width test comes before the length tests
        ("abc", "abé"),
        ("é", ["é"]),
    ],
)
def test_mixed_widths_are_refused(s1, s2):
    for function in (velkarin.jaccard, velkarin.sorensen_dice):
        with pytest.raises(ValueError, match="^Mismatched sequence types$"):
            function(s1, s2)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"n": -1}, OverflowError, None),  # passes without the argument name
        ({"n": 2 ** 64}, OverflowError, None),
        ({"n": None}, TypeError, "^argument 'n': "),  # only an absent n takes the default
        ({"n": 2.0}, TypeError, "^argument 'n': "),
        ({"score_cutoff": "0.5"}, TypeError, "^argument 'score_cutoff': "),
    ],
)
def test_bad_arguments(kwargs, error, message):
    with pytest.raises(error, match=message) as info:
        velkarin.jaccard("ab", "ab", **kwargs)
    if error is OverflowError:
        assert "argument" not in str(info.value)


def test_numbers_are_converted_before_the_inputs_are_looked_at():
    # None would fail the input conversion and the processor would raise; the bad n comes first.
    with pytest.raises(TypeError, match="^argument 'n': "):
        velkarin.jaccard(None, "ab", n="2", processor=lambda s: 1 / 0, score_cutoff="x")
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        velkarin.sorensen_dice(None, "ab", processor=lambda s: 1 / 0, score_cutoff="x")


def test_no_missing_value_rule():
    with pytest.raises(TypeError, match="^expected str, bytes, or sequence$"):
        velkarin.sorensen_dice(None, "ab")


def test_processor_and_index_objects():
    class Three:
        def __index__(self):
            return 3

    assert velkarin.jaccard("ABCD", "abcd", processor=str.lower, n=Three()) == 1.0


MEMORY_PROBE = """
import resource, velkarin
elements = list(range(8000))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
value = velkarin.jaccard(elements, elements, n=4000)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(value, after - before)
"""


def test_long_ngrams_are_not_copied():
    # 4001 distinct 4000-element n-grams of 8 bytes each: copied keys would need 256 MB for the two
    # maps; views into the input need a few hundred kilobytes.
    result = subprocess.run([sys.executable, "-c", MEMORY_PROBE], capture_output=True, text=True, check=True)
    value, grown_kib = result.stdout.split()
    assert float(value) == 1.0
    assert int(grown_kib) < 64 * 1024


def test_signatures_and_order():
    assert velkarin.jaccard.__text_signature__ == "(s1, s2, *, n=2, processor=None, score_cutoff=None)"
    names = velkarin.__all__
    assert names.index("sorensen_dice") + 1 == names.index("jaccard")


pairs = st.one_of(
    st.tuples(st.text(alphabet="ab", max_size=10), st.text(alphabet="ab", max_size=10)),
    st.tuples(st.text(alphabet="aé", max_size=8).map(lambda s: "é" + s), st.text(alphabet="aé", max_size=8).map(lambda s: s + "é")),
    st.tuples(st.lists(st.integers(0, 2), max_size=10), st.lists(st.integers(0, 2), max_size=10)),
)


@settings(max_examples=300, deadline=None)
@given(pairs, st.integers(0, 4))
def test_matches_reference(pair, n):
    s1, s2 = pair
    jaccard, dice = ngram_reference(s1, s2, n)
    assert velkarin.jaccard(s1, s2, n=n) == jaccard
    assert velkarin.sorensen_dice(s1, s2, n=n) == dice
