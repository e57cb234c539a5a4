"""The primitives beneath the reference models, each checked once against the library (and against
an independent implementation where one exists): word characters (over the code points of the
Unicode version that the library's ICU and this interpreter share), White_Space, IEEE division and
logarithm, float32 rounding and the sequential float32 dot, LCS by table, the metric inputs, and
the order and selection of ranked results."""

import math
import sys
import unicodedata

import numpy as np
import pytest
import regex
from hypothesis import given, settings, strategies as st

import _velkarin as v
from float32 import dot, f32
from ieee import div, ln, same_float, same_floats
from lcs_table import indel_similarity, lcs_length
from ranking_order import admit_positive, select_top_n, sort_by_rank, sort_ranked
from shared_unicode import (ICU_UNICODE_VERSION, PYTHON_UNICODE_VERSION, SHARED_UNICODE_VERSION, comparable_code_points,
                            icu_age)
from strategies import elements, mixed_width_pairs, seq_pairs
from test_bm25_top_n import tagged_corpus
from white_space import WHITE_SPACE
from word_characters import is_word_character

F32_MAX = float(np.finfo(np.float32).max)
F32_TINY = float(np.finfo(np.float32).smallest_subnormal)


def plain_tokens_of(text):
    # explain lists the query's tokens in order; one document is enough for any text.
    return [row[0] for row in v.BM25Index(["x"]).explain(text, 0)]


# --- word characters --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "ch, word",
    [
        ("a", True), ("Z", True), ("7", True), ("_", False), ("\x7f", False),
        ("\u0080", False), ("\u00a9", False),  # nothing from U+0080 to U+00A9
        ("\u00aa", True), ("\u00b5", True), ("\u00ba", True),  # Latin-1 letters below U+00C0
        ("\u00b2", True), ("\u00bd", True),  # numbers of category No
        ("\u00c9", True), ("\u00d7", False), ("\u00f7", False),  # capital letter; the two signs
        ("\u0301", False),  # a combining accent is not Alphabetic
        ("\u0345", True), ("\u093f", True),  # combining marks that are Alphabetic
        ("\u24b6", True),  # a circled capital: a symbol (So) that is Alphabetic
        ("\u2167", True), ("\u2460", True), ("\U0001d7d8", True),  # Nl, No, Nd outside the basic plane
        ("\u3002", False), ("\u6211", True),
    ],
)
def test_word_character_cases(ch, word):
    assert is_word_character(ch) is word
    assert plain_tokens_of("a" + ch + "b") == (["a" + ch.lower() + "b"] if word else ["a", "b"])
    assert v.default_process(ch) == (ch.lower() if word else "")


def test_the_shared_unicode_version_is_what_both_tables_assign():
    # ICU's ages and version as read here, against each other and against Python's own tables:
    # the newest age is ICU's version, every code point old enough for both sides is assigned in
    # Python's (the noncharacters have an age but stay unassigned), and Python assigns nothing ICU
    # does not know unless Python is newer.
    assert [icu_age(ord(ch)) for ch in "A\u20ac\U0001f600"] == [(1, 1, 0), (2, 1, 0), (6, 1, 0)]
    ages = {cp: icu_age(cp) for cp in range(sys.maxunicode + 1)}
    assert max(ages.values()) == ICU_UNICODE_VERSION
    assigned = {cp for cp in ages if unicodedata.category(chr(cp)) != "Cn"}
    noncharacters = set(range(0xFDD0, 0xFDF0)) | {plane + last for plane in range(0, 0x110000, 0x10000) for last in (0xFFFE, 0xFFFF)}
    assert [cp for cp, age in ages.items() if (0, 0, 0) < age <= SHARED_UNICODE_VERSION and cp not in assigned] == sorted(noncharacters)
    unknown_to_icu = [cp for cp in assigned if ages[cp] == (0, 0, 0)]
    assert unknown_to_icu == [] or PYTHON_UNICODE_VERSION > ICU_UNICODE_VERSION


def test_word_characters_are_the_tokenizers_over_every_code_point():
    # Each character between two ASCII letters, in one text: a word character joins the letters
    # into one token, any other leaves the two letters apart.
    chars = comparable_code_points()
    tokens = iter(plain_tokens_of("\x00".join("a" + ch + "b" for ch in chars)))
    disagreeing = []
    for ch in chars:
        joined = next(tokens) != "a"
        if not joined:
            assert next(tokens) == "b"
        if joined != is_word_character(ch):
            disagreeing.append(ch)
    assert disagreeing == []
    assert next(tokens, None) is None


def test_word_characters_are_default_process_over_every_code_point():
    # default_process keeps a word character and writes one space for any other, trimmed away.
    disagreeing = [ch for ch in comparable_code_points() if v.default_process(ch) != (ch.lower() if is_word_character(ch) else "")]
    assert disagreeing == []


# --- White_Space ------------------------------------------------------------------------------------


def test_white_space_is_the_unicode_property():
    white_space = regex.compile(r"\p{White_Space}")
    assert WHITE_SPACE == {cp for cp in range(sys.maxunicode + 1) if white_space.match(chr(cp))}


def test_white_space_is_what_the_token_scores_split_on():
    # Every code point up to past the last White_Space character, then a sample of the rest.
    sample = [cp for cp in range(0x3100) if unicodedata.category(chr(cp)) != "Cs"]
    sample += [cp for cp in range(0x3100, sys.maxunicode + 1, 251) if unicodedata.category(chr(cp)) != "Cs"]
    separating = {cp for cp in sample if v.fuzz_token_sort_ratio("b" + chr(cp) + "a", "a b") == 100.0}
    assert separating == WHITE_SPACE


# --- IEEE division and logarithm --------------------------------------------------------------------

ODD_FLOATS = [0.0, -0.0, 1.0, -1.0, 2.5, math.inf, -math.inf, math.nan, 5e-324, -1e308]


def numpy_quotient(a, b):
    with np.errstate(all="ignore"):
        return float(np.float64(a) / np.float64(b))


def numpy_log(x):
    with np.errstate(all="ignore"):
        return float(np.log(np.float64(x)))


@pytest.mark.parametrize("a", ODD_FLOATS)
@pytest.mark.parametrize("b", ODD_FLOATS)
def test_division_is_ieee_division(a, b):
    assert same_float(div(a, b), numpy_quotient(a, b))
    if b != 0.0:
        assert same_float(div(a, b), a / b)


@pytest.mark.parametrize("x", ODD_FLOATS + [0.5, 1e-300, 1e300])
def test_logarithm_is_ieee_logarithm(x):
    assert same_float(ln(x), numpy_log(x))
    if x > 0.0:
        assert same_float(ln(x), math.log(x))


@given(st.floats(), st.floats())
def test_division_and_logarithm_of_any_floats(a, b):
    assert same_float(div(a, b), numpy_quotient(a, b))
    assert same_float(ln(a), numpy_log(a))


@pytest.mark.parametrize(
    "a, b, same",
    [
        (1.0, 1.0, True), (0.0, -0.0, False), (math.nan, -math.nan, True), (math.nan, 1.0, False),
        (1.0, math.nan, False), (math.inf, math.inf, True), (math.inf, -math.inf, False),
        (1.0, math.nextafter(1.0, 2.0), False),
    ],
)
def test_same_float(a, b, same):
    assert same_float(a, b) is same
    assert same_floats([a, 2.0], [b, 2.0]) is same
    assert not same_floats([a], [a, a])


# --- float32 ----------------------------------------------------------------------------------------


def stored_as_float32(values):
    """The float32 values the library stores: a one-column matrix times [[1.0]] gives them back."""
    return v.cosine_similarity_matrix([[x] for x in values], [[1.0]])[0]


F32_CASES = [
    0.1, -0.1, 1.0 + 2.0**-24,  # a tie: rounds to the even 1.0
    1.0 + 3 * 2.0**-24,  # a tie: rounds to the even 1 + 2**-22
    F32_MAX, math.nextafter(F32_MAX + 2.0**103, 0.0),  # just below the half step past the largest float32
    F32_MAX + 2.0**103, -F32_MAX - 2.0**103,  # the half step: a tie to even, which is infinity
    1e39, -1e39, F32_TINY, F32_TINY / 2,  # the smallest subnormal; half of it ties to zero
    F32_TINY * 1.5,  # a tie between subnormals: to 2**-148, the even one
    1e-46, -1e-46, 0.0, -0.0, math.inf, -math.inf, math.nan,
]


def numpy_float32(x):
    with np.errstate(over="ignore"):
        return float(np.float32(x))


@pytest.mark.parametrize("x", F32_CASES)
def test_f32_is_numpy_float32(x):
    assert same_float(f32(x), numpy_float32(x))


@given(st.floats())
def test_f32_of_any_float(x):
    assert same_float(f32(x), numpy_float32(x))


def test_f32_is_how_the_library_narrows():
    assert same_floats(stored_as_float32(F32_CASES), [f32(x) for x in F32_CASES])


F32_VALUES = st.floats(width=32) | st.sampled_from([0.0, -0.0, 1.0, 2.0**-24, 3e38, -3e38, 1e-45])


@given(st.lists(st.tuples(F32_VALUES, F32_VALUES), max_size=40))
def test_dot_is_the_librarys_dot(pairs):
    a, b = [x for x, _ in pairs], [y for _, y in pairs]
    flat, _, _ = v.cosine_similarity_matrix([a], [b])
    assert same_float(flat[0], dot(a, b))


def test_dot_starts_from_negative_zero_and_sums_in_index_order():
    assert same_float(dot([], []), -0.0)
    assert same_float(dot([-0.0], [1.0]), -0.0)
    # 1 + 2**-24 rounds back to 1 each time; the other way round the two small terms would count.
    assert dot([1.0, 2.0**-24, 2.0**-24], [1.0, 1.0, 1.0]) == 1.0
    assert dot([2.0**-24, 2.0**-24, 1.0], [1.0, 1.0, 1.0]) == 1.0 + 2.0**-23


# --- LCS by table -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "a, b, lcs",
    [("", "", 0), ("abc", "", 0), ("abc", "abc", 3), ("abcd", "bcda", 3), ("ab", "ba", 1), ("axbycz", "abc", 3)],
)
def test_lcs_cases(a, b, lcs):
    assert lcs_length(a, b) == lcs_length(b, a) == lcs
    assert v.lcs_seq_similarity(a, b) == lcs


@given(seq_pairs())
def test_lcs_table_is_the_librarys_lcs(pair):
    _, s1, s2 = pair
    a, b = elements(s1), elements(s2)
    assert v.lcs_seq_similarity(s1, s2) == lcs_length(a, b)
    assert same_float(v.indel_normalized_similarity(s1, s2), indel_similarity(a, b))


# --- metric inputs ----------------------------------------------------------------------------------


@given(mixed_width_pairs())
def test_mixed_width_inputs_convert_to_their_values(pair):
    values1, input1, values2, input2 = pair
    assert elements(input1) == values1 and elements(input2) == values2
    # The library compares exactly these values, whatever the two widths.
    assert v.lcs_seq_similarity(input1, input2) == lcs_length(values1, values2)
    assert v.indel_distance(input1, input2) == len(values1) + len(values2) - 2 * lcs_length(values1, values2)


# --- the order and selection of ranked results -------------------------------------------------------

RANKED_SCORES = [math.nan, -math.nan, math.inf, -math.inf, 2.0, 1.0, 0.0, -0.0, -1.0, 5e-324]


def ranked_by_extract(scores, limit):
    """A scorer object gives each choice its score; extract ranks the list it collected in index order."""
    result = v.extract("q", list(range(len(scores))), "by position", lambda query, choice: scores[choice], limit=limit)
    return [(index, score) for _, score, index in result]


@pytest.mark.parametrize(
    "scores, order",
    [
        ([math.nan, 1.0, math.nan, 2.0, -0.0, 0.0, math.inf], [6, 3, 1, 4, 5, 0, 2]),  # NaN last; 0.0 and -0.0 tie
        ([-math.inf, math.nan, -1.0], [2, 0, 1]),  # even minus infinity before NaN
        ([1.0, 2.0] * 15, list(range(1, 30, 2)) + list(range(0, 30, 2))),  # beyond 20 entries ties by index
    ],
)
def test_ranked_order_cases(scores, order):
    entries = list(enumerate(scores))
    assert [d for d, _ in ranked_by_extract(scores, None)] == [d for d, _ in sort_ranked(entries)] == order


@given(st.lists(st.sampled_from(RANKED_SCORES), max_size=45), st.none() | st.integers(0, 50))
def test_ranked_order_is_the_librarys(scores, limit):
    # Collected in index order, the short insertion rule and the full order agree.
    expected = sort_ranked(enumerate(scores))[:limit]
    assert [d for d, _ in sort_by_rank(enumerate(scores))[:limit]] == [d for d, _ in expected]
    got = ranked_by_extract(scores, limit)
    assert [d for d, _ in got] == [d for d, _ in expected]
    assert same_floats([s for _, s in got], [s for _, s in expected])


def leveled_corpus(levels, size):
    """Documents whose BM25 score for "q" rises with their level, the count of q (0 after the
    levels given); a tag each tells equal scores apart."""
    return tagged_corpus(levels + [0] * (size - len(levels)))


def top_documents(corpus, n):
    return [int(text.rsplit(" t", 1)[1]) for text, _ in v.BM25Index(corpus).get_top_n("q", n)]


@pytest.mark.parametrize(
    "levels, size, n, documents",
    [
        # The heap of 257 documents or more keeps equal scores in its array order, which the
        # insertion sort of up to 20 entries keeps: by document they would be 0, 2.
        ([2, 1, 2], 257, 2, [2, 0]),
        ([2, 1, 2], 256, 2, [0, 2]),  # collected in document order
        ([2, 1, 2], 257, 257, [0, 2, 1]),  # n not below the corpus: collected
        # A full heap takes a score only when it is strictly greater than its root's: 2 never enters.
        ([3, 3, 3], 300, 2, [0, 1]),
        # The entry sinks to the right of two equal children: to the left the order would be 3, 1, 2.
        ([1, 2, 2, 3], 257, 3, [3, 2, 1]),
        # 21 entries: the heap array holds 21, 1, ..., 20, and equal scores go by the lower document.
        ([1] + [2] * 21, 300, 21, list(range(1, 22))),
        ([1, 2, 1, 2, 3, 1, 2], 257, 3, [4, 3, 1]),
    ],
)
def test_selection_cases(levels, size, n, documents):
    corpus = leveled_corpus(levels, size)
    scores = v.BM25Index(corpus).get_scores("q")
    level_scores = sorted({(text.split().count("q"), s) for text, s in zip(corpus, scores)})
    assert [level for level, _ in level_scores] == sorted(set(levels) | {0})  # one score per level,
    assert level_scores[0][1] == 0.0 and all(a[1] < b[1] for a, b in zip(level_scores, level_scores[1:]))  # rising
    assert top_documents(corpus, n) == [d for d, _ in select_top_n(scores, n, admit_positive)] == documents


@settings(max_examples=60)
@given(st.sampled_from([20, 21, 256, 257, 258, 300]), st.data())
def test_selection_is_the_librarys(size, data):
    levels = data.draw(st.lists(st.integers(0, 3), min_size=size, max_size=size))
    n = data.draw(st.sampled_from([0, 1, 2, 3, 20, 21, size - 1, size, size + 1]) | st.integers(0, 40))
    corpus = leveled_corpus(levels, size)
    index = v.BM25Index(corpus)
    expected = select_top_n(index.get_scores("q"), n, admit_positive)
    got = index.get_top_n("q", n)
    assert [text for text, _ in got] == [corpus[d] for d, _ in expected]
    assert same_floats([s for _, s in got], [s for _, s in expected])
