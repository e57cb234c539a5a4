import math

import pytest
from hypothesis import given, settings, strategies as st

import velkarin
from metric_measures import normalized

INF = float("inf")


def gotoh_reference(a, b, open_cost, extend_cost):
    """(distance, maximum) in hundredths, by the three-state recurrence: match/mismatch, gap in b, gap in a."""
    n, m = len(a), len(b)
    diag = [[INF] * (m + 1) for _ in range(n + 1)]
    down = [[INF] * (m + 1) for _ in range(n + 1)]
    right = [[INF] * (m + 1) for _ in range(n + 1)]
    diag[0][0] = 0
    for i in range(n + 1):
        for j in range(m + 1):
            if i and j:
                best = min(diag[i - 1][j - 1], down[i - 1][j - 1], right[i - 1][j - 1])
                diag[i][j] = best + (0 if a[i - 1] == b[j - 1] else 100)
            if i:
                down[i][j] = min(
                    diag[i - 1][j] + open_cost + extend_cost,
                    right[i - 1][j] + open_cost + extend_cost,
                    down[i - 1][j] + extend_cost,
                )
            if j:
                right[i][j] = min(
                    diag[i][j - 1] + open_cost + extend_cost,
                    down[i][j - 1] + open_cost + extend_cost,
                    right[i][j - 1] + extend_cost,
                )
    distance = min(diag[n][m], down[n][m], right[n][m])
    one_gap = open_cost + extend_cost * abs(n - m) if n != m else 0
    maximum = max(distance, min(min(n, m) * 100 + one_gap, 2 * open_cost + extend_cost * (n + m)))
    return distance, maximum


@pytest.mark.parametrize(
    "s1, s2, distance, similarity, norm_distance, norm_similarity",
    [
        ("abc", "abd", 1.0, 2.0, 0.3333333333333333, 0.6666666666666667),
        ("abc", "abc", 0.0, 3.0, 0.0, 1.0),
        ("abc", "ab", 1.5, 2.0, 1.5 / 3.5, 1.0 - 1.5 / 3.5),
        ("", "", 0.0, 0.0, 0.0, 1.0),
        ("", "abc", 2.5, 0.0, 1.0, 0.0),
        ("abcdef", "abef", 2.0, 4.0, 2.0 / 6.0, 1.0 - 2.0 / 6.0),  # one gap of two beats two gaps of one
        ("flaw", "lawn", 3.0, 1.0, 0.75, 0.25),
    ],
)
def test_default_penalties(s1, s2, distance, similarity, norm_distance, norm_similarity):
    assert velkarin.gotoh_distance(s1, s2) == distance
    assert velkarin.gotoh_similarity(s1, s2) == similarity
    assert velkarin.gotoh_normalized_distance(s1, s2) == norm_distance
    assert velkarin.gotoh_normalized_similarity(s1, s2) == norm_similarity


@pytest.mark.parametrize(
    "s1, s2, open_penalty, extend_penalty, distance",
    [
        ("ab", "a", 0.333, 0.5, 0.83),  # 0.333 is 33 hundredths
        ("ab", "a", 0.29, 0.5, 0.79),  # 0.29 * 100 is just below 29 in floating point: rounded, not truncated
        ("abc", "ab", 0.29, 0.07, 0.36),
        ("abc", "xyz", -1.0, -1.0, 0.0),  # negative penalties cost nothing
        ("abc", "xyz", 0.0, 0.0, 0.0),
        ("abc", "bcd", float("nan"), 0.5, 1.0),  # a NaN opening costs nothing: two gaps of one element
    ],
)
def test_penalties(s1, s2, open_penalty, extend_penalty, distance):
    result = velkarin.gotoh_distance(s1, s2, open_penalty=open_penalty, extend_penalty=extend_penalty)
    assert result == distance


@pytest.mark.parametrize("open_penalty", [1e18, 1e17, 1e300, float("inf")])
def test_huge_penalties_saturate_instead_of_wrapping(open_penalty):
    # Every alignment of 'ab' with 'a' needs a gap; a wrapped sum would make it look cheap.
    assert velkarin.gotoh_distance("ab", "a", open_penalty=open_penalty) >= 1e15
    assert velkarin.gotoh_normalized_distance("ab", "a", open_penalty=open_penalty) <= 1.0
    assert velkarin.gotoh_similarity("ab", "a", open_penalty=open_penalty) >= 0.0


def test_huge_penalties_leave_mismatches_cheapest():
    assert velkarin.gotoh_distance("abc", "xyz", open_penalty=1e18, extend_penalty=1e18) == 3.0


@pytest.mark.parametrize(
    "function, cutoff, result",
    [
        (velkarin.gotoh_distance, 0.5, 1.5),  # above the cap: cutoff + 1
        (velkarin.gotoh_distance, 1.0, 1.0),  # equal to the cutoff passes
        (velkarin.gotoh_similarity, 2.5, 0.0),
        (velkarin.gotoh_similarity, 2.0, 2.0),
        (velkarin.gotoh_normalized_distance, 0.3, 1.0),
        (velkarin.gotoh_normalized_distance, 1 / 3, 1 / 3),
        (velkarin.gotoh_normalized_similarity, 0.7, 0.0),
        (velkarin.gotoh_normalized_similarity, 1.0 - 1 / 3, 1.0 - 1 / 3),
        (velkarin.gotoh_distance, float("nan"), 1.0),  # NaN lets every value pass
        (velkarin.gotoh_similarity, None, 2.0),
    ],
)
def test_cutoffs(function, cutoff, result):
    assert function("abc", "abd", score_cutoff=cutoff) == result


@pytest.mark.parametrize(
    "s1, s2",
    [
        ("abc", "abé"),  # 8-bit against 32-bit
        ("abc", ["a", "b", "c"]),  # 8-bit against 64-bit
        ("", []),  # even when both are empty
        ("é", [233]),
    ],
)
def test_mixed_widths_are_refused(s1, s2):
    for function in (velkarin.gotoh_distance, velkarin.gotoh_normalized_similarity):
        with pytest.raises(ValueError, match="^Mismatched sequence types$"):
            function(s1, s2)


@pytest.mark.parametrize(
    "s1, s2, distance",
    [
        ("abc", b"abc", 0.0),  # an ASCII str and bytes are both 8-bit
        ("abé", "abè", 1.0),
        ([1, 2, 3], (1, 2, 4), 1.0),
        (["a", "b"], [97, 98], 0.0),  # a one-character str is its code point
    ],
)
def test_same_width_pairs(s1, s2, distance):
    assert velkarin.gotoh_distance(s1, s2) == distance


@pytest.mark.parametrize("missing", [None, float("nan")])
def test_no_missing_value_rule(missing):
    with pytest.raises(TypeError, match="^expected str, bytes, or sequence$"):
        velkarin.gotoh_distance(missing, "abc")


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"open_penalty": "1"}, "open_penalty"),
        ({"open_penalty": None}, "open_penalty"),  # only an absent penalty takes the default
        ({"extend_penalty": None}, "extend_penalty"),
        ({"score_cutoff": "x"}, "score_cutoff"),
    ],
)
def test_bad_numbers_name_their_argument(kwargs, name):
    with pytest.raises(TypeError, match=rf"^argument '{name}': "):
        velkarin.gotoh_similarity("a", "b", **kwargs)


def test_numbers_are_converted_before_the_inputs_are_looked_at():
    # None would fail the input conversion; the bad penalty is reported first.
    with pytest.raises(TypeError, match="^argument 'extend_penalty': "):
        velkarin.gotoh_distance(None, "b", extend_penalty="x", score_cutoff="y")
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        velkarin.gotoh_distance(None, "b", processor=lambda s: 1 / 0, score_cutoff="y")


def test_processor_runs_on_both_inputs():
    assert velkarin.gotoh_distance("ABC", "abd", processor=str.lower) == 1.0
    assert velkarin.gotoh_distance(None, None, processor=lambda s: "x") == 0.0


def test_signature():
    assert velkarin.gotoh_normalized_similarity.__text_signature__ == (
        "(s1, s2, *, open_penalty=1.0, extend_penalty=0.5, processor=None, score_cutoff=None)"
    )
    with pytest.raises(TypeError):
        velkarin.gotoh_distance("a", "b", 1.0)


sequences = st.one_of(
    st.tuples(st.text(alphabet="abc", max_size=7), st.text(alphabet="abc", max_size=7)),
    st.tuples(st.text(alphabet="aéb", min_size=1, max_size=6).map(lambda s: s + "é"),
              st.text(alphabet="aéb", max_size=6).map(lambda s: s + "é")),
    st.tuples(st.lists(st.integers(0, 2), max_size=7), st.lists(st.integers(0, 2), max_size=7)),
)


@settings(max_examples=300, deadline=None)
@given(sequences, st.integers(0, 300), st.integers(0, 200))
def test_matches_reference(pair, open_hundredths, extend_hundredths):
    s1, s2 = pair
    open_penalty, extend_penalty = open_hundredths / 100, extend_hundredths / 100
    distance, maximum = gotoh_reference(list(s1), list(s2), open_hundredths, extend_hundredths)
    kwargs = dict(open_penalty=open_penalty, extend_penalty=extend_penalty)
    assert velkarin.gotoh_distance(s1, s2, **kwargs) == distance / 100.0
    assert velkarin.gotoh_similarity(s1, s2, **kwargs) == (float(maximum) - float(distance)) / 100.0
    normalized_measures = (velkarin.gotoh_normalized_distance(s1, s2, **kwargs),
                           velkarin.gotoh_normalized_similarity(s1, s2, **kwargs))
    assert normalized_measures == normalized(distance, maximum)
    assert math.isclose(velkarin.gotoh_distance(s2, s1, **kwargs), velkarin.gotoh_distance(s1, s2, **kwargs))
