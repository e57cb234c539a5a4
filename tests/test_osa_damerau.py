"""OSA and unrestricted Damerau-Levenshtein distances and their four measures."""
import itertools
import math
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
from memory_probe import UNDER_SANITIZER, run_measured
from metric_measures import MISSING_MEASURES, all_measures, four_measures, measure
from strategies import elements, mixed_width_pairs, seq_pairs


def osa_reference(a, b):
    n, m = len(a), len(b)
    d = [[i + j if i == 0 or j == 0 else 0 for j in range(m + 1)] for i in range(n + 1)]
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost = a[i - 1] != b[j - 1]
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost)
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[n][m]


def damerau_reference(a, b):
    """Unrestricted: besides the three plain edits, any earlier a[k-1] == b[j-1] and b[l-1] == a[i-1]
    may be exchanged, with everything between deleted from a and inserted from b."""
    n, m = len(a), len(b)
    d = [[i + j if i == 0 or j == 0 else 0 for j in range(m + 1)] for i in range(n + 1)]
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost = a[i - 1] != b[j - 1]
            best = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost)
            for k in range(1, i):
                for l in range(1, j):
                    if a[k - 1] == b[j - 1] and b[l - 1] == a[i - 1]:
                        best = min(best, d[k - 1][l - 1] + (i - k - 1) + 1 + (j - l - 1))
            d[i][j] = best
    return d[n][m]


def damerau_reference_long(a, b):
    """The same distance in n * m steps: of all earlier exchange partners only the last row of
    b[j-1] in a and the last column of a[i-1] in b can give the minimum (Lowrance and Wagner)."""
    n, m = len(a), len(b)
    d = [[i + j if i == 0 or j == 0 else 0 for j in range(m + 1)] for i in range(n + 1)]
    last_row = {}
    for i in range(1, n + 1):
        last_col = 0
        for j in range(1, m + 1):
            cost = a[i - 1] != b[j - 1]
            best = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost)
            k, l = last_row.get(b[j - 1], 0), last_col
            if k and l:
                best = min(best, d[k - 1][l - 1] + (i - k - 1) + 1 + (j - l - 1))
            d[i][j] = best
            if not cost:
                last_col = j
        last_row[a[i - 1]] = i
    return d[n][m]


FAMILIES = [("osa", osa_reference), ("damerau_levenshtein", damerau_reference)]


@pytest.mark.parametrize("family, reference", FAMILIES)
@settings(max_examples=200, deadline=None)
@given(pair=mixed_width_pairs())
def test_four_measures_follow_the_reference_distance(family, reference, pair):
    a, s1, b, s2 = pair
    d = reference(a, b)
    longest = max(len(a), len(b))
    assert all_measures(family, s1, s2) == four_measures(d, longest)


@pytest.mark.parametrize(
    "family, reference", [("osa", osa_reference), ("damerau_levenshtein", damerau_reference_long)]
)
@settings(max_examples=100, deadline=None)
@given(pair=seq_pairs(max_len=160))
def test_long_inputs_follow_the_reference(family, reference, pair):
    # Lengths across 64 and 128, a few edits apart or unrelated, in every width pairing.
    _, s1, s2 = pair
    assert measure(family, "distance")(s1, s2) == reference(elements(s1), elements(s2))


@pytest.mark.parametrize("family, reference", FAMILIES)
@settings(max_examples=150, deadline=None)
@given(pair=mixed_width_pairs())
def test_distance_is_symmetric(family, reference, pair):
    _, s1, _, s2 = pair
    assert measure(family, "distance")(s1, s2) == measure(family, "distance")(s2, s1)


@pytest.mark.parametrize(
    "function, s1, s2, expected",
    [
        ("osa_distance", "ca", "abc", 3),  # OSA cannot insert between an exchanged pair
        ("damerau_levenshtein_distance", "ca", "abc", 2),
        ("osa_normalized_distance", "ca", "abc", 1.0),
        ("osa_similarity", "ca", "abc", 0),
        ("damerau_levenshtein_normalized_distance", "ca", "abc", 0.6666666666666666),
        ("damerau_levenshtein_normalized_similarity", "ca", "abc", 0.33333333333333337),
        ("osa_distance", "ab", "ba", 1),
        ("damerau_levenshtein_distance", "ab", "ba", 1),
        ("osa_distance", "abcd", "acbd", 1),
        ("damerau_levenshtein_distance", "flaw", "lawn", 2),
        ("osa_distance", "abcdef", "badcfe", 3),
        ("damerau_levenshtein_distance", "abcdef", "badcfe", 3),
        ("osa_distance", "abc", [97, 98, 99], 0),  # widened: bytes equal the same integers
        ("damerau_levenshtein_distance", b"\xe9t\xe9", "\u00e9t\u00e9", 0),
    ],
)
def test_known_values(function, s1, s2, expected):
    assert getattr(v, function)(s1, s2) == expected


@pytest.mark.parametrize("family", ["osa", "damerau_levenshtein"])
def test_two_empty_inputs(family):
    assert all_measures(family, "", "") == four_measures(0, 0) == (0, 0, 0.0, 1.0)


@pytest.mark.parametrize(
    "function, s1, s2, cutoff, expected",
    [
        ("osa_distance", "ca", "abc", 1, 2),  # above the cutoff: cutoff + 1
        ("osa_distance", "ab", "ba", 1, 1),  # equal to the cutoff: unchanged
        ("osa_distance", "ca", "abc", 0, 1),
        ("damerau_levenshtein_distance", "ca", "abc", 2**64 - 1, 2),
        ("osa_normalized_distance", "abc", "abd", 0.5, 0.3333333333333333),
        ("osa_normalized_distance", "abc", "abd", 0.2, 1.0),
        ("osa_normalized_distance", "abc", "abd", 1.0, 0.3333333333333333),
        ("osa_normalized_similarity", "abc", "abd", 0.7, 0.0),
        ("osa_normalized_similarity", "abc", "abd", 0.5, 0.6666666666666667),
        ("osa_normalized_similarity", "abc", "abd", 0.6666666666666667, 0.6666666666666667),
        ("damerau_levenshtein_normalized_distance", "ca", "abc", math.nan, 0.6666666666666666),
        ("damerau_levenshtein_normalized_similarity", "ca", "abc", math.nan, 0.33333333333333337),
    ],
)
def test_score_cutoff(function, s1, s2, cutoff, expected):
    assert getattr(v, function)(s1, s2, score_cutoff=cutoff) == expected


@pytest.mark.parametrize("family", ["osa", "damerau_levenshtein"])
def test_integer_cutoff_must_be_unsigned(family):
    with pytest.raises(OverflowError):
        measure(family, "similarity")("a", "b", score_cutoff=-1)
    with pytest.raises(TypeError, match="argument 'score_cutoff'"):
        measure(family, "distance")("a", "b", score_cutoff=1.5)


@pytest.mark.parametrize("family", ["osa", "damerau_levenshtein"])
@pytest.mark.parametrize("missing", [None, math.nan])
def test_missing_input_gives_the_fixed_result(family, missing):
    assert all_measures(family, missing, "abc") == MISSING_MEASURES
    assert all_measures(family, "abc", missing) == MISSING_MEASURES


def test_processor_is_applied_to_both_inputs():
    assert v.osa_distance("AB", "ba", processor=str.lower) == 1


@settings(max_examples=min(12, settings.default.max_examples), deadline=None)
@given(st.integers(0, 2**32), st.sampled_from(["ab", "abc", "abcdef"]), st.integers(200, 500))
def test_long_random_pairs_follow_the_full_table(seed, alphabet, length):
    # Small alphabets put many exchange partners at every distance; both gap forms occur often.
    rng = random.Random(seed)
    a = "".join(rng.choice(alphabet) for _ in range(length))
    b = "".join(rng.choice(alphabet) for _ in range(rng.randint(length // 2, length)))
    expected = damerau_reference_long(a, b)
    assert v.damerau_levenshtein_distance(a, b) == expected
    assert v.damerau_levenshtein_distance(b, a) == expected
    assert v.damerau_levenshtein_distance(list(map(ord, a)), b.encode()) == expected


def test_two_long_strings_stay_in_linear_memory():
    # The full table of two 20,000-character strings would take over 3 GB. The second string
    # exchanges 100 far-apart neighbours of the first that differ: 100 exchanges, no fewer edits.
    length = 20_000 if not UNDER_SANITIZER else 2_000
    setup = f"""
import random
rng = random.Random(3)
s1 = [rng.choice("abcd") for _ in range({length})]
s2 = list(s1)
for p in (50 + k * ({length} - 100) // 100 for k in range(100)):
    while s2[p] == s2[p + 1]:
        s2[p + 1] = rng.choice("abcd")
        s1[p + 1] = s2[p + 1]
    s2[p], s2[p + 1] = s2[p + 1], s2[p]
s1, s2 = "".join(s1), "".join(s2)
"""
    distance, growth_mb = run_measured(setup, "v.damerau_levenshtein_distance(s1, s2)")
    assert distance == 100
    if not UNDER_SANITIZER:
        assert growth_mb < 50


def damerau_classic(a, b):
    """The classic full-table form of the unrestricted distance: an (n+2) x (m+2) table whose outer
    row and column hold n + m, and the map from each element to the last row of a that held it."""
    n, m = len(a), len(b)
    big = n + m
    d = [[0] * (m + 2) for _ in range(n + 2)]
    d[0][0] = big
    for i in range(n + 1):
        d[i + 1][0] = big
        d[i + 1][1] = i
    for j in range(m + 1):
        d[0][j + 1] = big
        d[1][j + 1] = j
    last_row = {}
    for i in range(1, n + 1):
        last_match_col = 0
        for j in range(1, m + 1):
            k = last_row.get(b[j - 1], 0)
            l = last_match_col
            if a[i - 1] == b[j - 1]:
                cost = 0
                last_match_col = j
            else:
                cost = 1
            d[i + 1][j + 1] = min(
                d[i][j] + cost,
                d[i + 1][j] + 1,
                d[i][j + 1] + 1,
                d[k][l] + (i - k - 1) + 1 + (j - l - 1),
            )
        last_row[a[i - 1]] = i
    return d[n + 1][m + 1]


def all_strings(alphabet, max_length):
    return ["".join(p) for n in range(max_length + 1) for p in itertools.product(alphabet, repeat=n)]


def test_classic_table_agrees_with_the_definition():
    # The last-row map's shortcut against every exchange partner, on all short pairs over {a, b}.
    words = all_strings("ab", 4)
    for a in words:
        for b in words:
            assert damerau_classic(a, b) == damerau_reference(a, b), (a, b)


@pytest.mark.parametrize("alphabet, max_length", [("abc", 5), ("ab", 7)])
def test_every_short_pair_matches_the_classic_table(alphabet, max_length):
    # Exhaustive: every exchange pattern with gaps on either side, both gaps, or none, occurs.
    words = all_strings(alphabet, max_length)
    wrong = []
    for a in words:
        for b in words:
            if v.damerau_levenshtein_distance(a, b) != damerau_classic(a, b):
                wrong.append((a, b))
    assert wrong == []


@settings(max_examples=min(400, settings.default.max_examples * 4), deadline=None)
@given(st.text("abc", max_size=12), st.text("abc", max_size=12))
def test_pairs_up_to_twelve_over_three_letters_match_the_classic_table(a, b):
    expected = damerau_classic(a, b)
    assert v.damerau_levenshtein_distance(a, b) == expected
    assert v.damerau_levenshtein_distance(list(map(ord, a)), b) == expected


@pytest.mark.parametrize("seed", range(6))
def test_every_length_up_to_twelve_matches_the_classic_table(seed):
    # Each pair of lengths 0..12, many random pairs each, over two and three letters.
    rng = random.Random(seed)
    for n in range(13):
        for m in range(13):
            for alphabet in ("ab", "abc"):
                for _ in range(4):
                    a = "".join(rng.choice(alphabet) for _ in range(n))
                    b = "".join(rng.choice(alphabet) for _ in range(m))
                    assert v.damerau_levenshtein_distance(a, b) == damerau_classic(a, b), (a, b)


@pytest.mark.parametrize("seed", range(4))
def test_long_pairs_of_wide_values_match_the_classic_table(seed):
    # Long inputs with exchanges far apart, over wide code points and 64-bit integers.
    rng = random.Random(seed)
    alphabet = [0x1F600, 0x1F601, 0x20AC, ord("a")]
    a = [rng.choice(alphabet) for _ in range(rng.randint(150, 400))]
    b = list(a)
    for _ in range(rng.randint(1, 30)):
        p = rng.randrange(len(b))
        q = min(len(b) - 1, p + rng.randint(1, 4))
        b[p], b[q] = b[q], b[p]
        if rng.random() < 0.3:
            del b[rng.randrange(len(b))]
    expected = damerau_classic(a, b)
    as_text = "".join(map(chr, a)), "".join(map(chr, b))
    assert v.damerau_levenshtein_distance(*as_text) == expected
    assert v.damerau_levenshtein_distance(as_text[1], as_text[0]) == expected
    assert v.damerau_levenshtein_distance([x + 2**40 for x in a], [x + 2**40 for x in b]) == expected
