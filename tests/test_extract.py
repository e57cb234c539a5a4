"""extract, extract_one and extract_iter: scorer names, the native, parallel and generic paths."""

import contextlib
import gc
import itertools
import math
import random
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
import fuzz_reference as ref
from lock_probe import another_thread_runs_during
from ranking_order import sort_by_rank

SETTINGS = settings(max_examples=120, deadline=None)
KINDS = list(ref.NATIVE_SCORES)

TEXT = st.lists(st.sampled_from(list("ab c") + ["é", "\t"]), max_size=10).map("".join)
ASCII = st.lists(st.sampled_from(list("abc ")), max_size=10).map("".join)
CHOICE = st.one_of(ASCII, TEXT, ASCII.map(str.encode), st.none(), st.integers(0, 3))


def native_reference(query, choices, kind, limit=None, cutoff=None, keyed=False):
    """The native path on a list or tuple: text choices scored, the rest skipped, the effective
    cutoff max(c, 0) kept at or above."""
    effective = cutoff if cutoff is not None and cutoff > 0 else 0.0
    entries = []
    for i, choice in enumerate(choices):
        if not isinstance(choice, (str, bytes)):
            continue
        score = ref.NATIVE_SCORES[kind](query, choice)
        if score >= effective:
            entries.append((i, score))
    return ref.ranked(entries, limit)


def pairs(result):
    return [(index, score) for _, score, index in result]


class Text(str):
    pass


class Raw(bytes):
    pass


# --- properties --------------------------------------------------------------------------------


@SETTINGS
@given(
    st.one_of(ASCII, ASCII.map(str.encode)),
    st.lists(CHOICE, max_size=45),
    st.sampled_from(KINDS),
    st.one_of(st.none(), st.integers(0, 6)),
    st.one_of(st.none(), st.floats(-5, 105), st.sampled_from([0.0, 50.0, 96.0, 100.0])),
    st.sampled_from([list, tuple]),
)
def test_native_path_matches_reference(query, choices, kind, limit, cutoff, container):
    """Lists above 31 items run on the thread pool; all paths order equal scores by index."""
    result = v.extract(query, container(choices), kind, None, limit=limit, score_cutoff=cutoff)
    assert pairs(result) == native_reference(query, choices, kind, limit, cutoff)
    for choice, _, index in result:
        assert choice is choices[index]


@SETTINGS
@given(st.one_of(ASCII, ASCII.map(str.encode)), st.lists(CHOICE, max_size=40), st.sampled_from(KINDS),
       st.one_of(st.none(), st.floats(0, 100)))
def test_extract_one_is_the_first_best(query, choices, kind, cutoff):
    expected = native_reference(query, choices, kind, 1, cutoff)
    result = v.extract_one(query, choices, kind, None, score_cutoff=cutoff)
    assert (result is None and expected == []) or [(result[2], result[1])] == expected


LONG_ASCII = st.text(alphabet="abcd ", min_size=65, max_size=90)
LONG_TEXT = st.text(alphabet="abcé ", min_size=65, max_size=90)
RATIO_CHOICE = st.one_of(st.just(""), ASCII, TEXT, LONG_ASCII, LONG_TEXT, LONG_ASCII.map(str.encode), st.none())


@settings(max_examples=150, deadline=None)
@given(st.one_of(ASCII, LONG_ASCII, LONG_ASCII.map(str.encode)),
       st.one_of(st.lists(RATIO_CHOICE, max_size=8), st.lists(RATIO_CHOICE, min_size=32, max_size=40)), st.data())
def test_ratio_rejections_drop_only_choices_below_the_cutoff(query, choices, data):
    """The ratio kinds reject choices by their lengths, by byte histograms (queries over 192 bytes)
    and by an LCS that stops once the cutoff is out of reach: with the cutoff at a choice's own
    score, none, or anywhere, on the calling thread and on the pool (lists over 31 items), the
    result is the reference ratio of every text choice, best first, equal scores by index. The
    query with a stretch cut out has a histogram distance equal to its Indel distance: at its own
    score that choice sits on every bound."""
    cuts = data.draw(st.lists(st.tuples(st.integers(0, len(query)), st.integers(0, 12)), max_size=3), label="cuts")
    choices = choices + [query[:k] + query[k + j:] for k, j in cuts]
    scores = {i: ref.NATIVE_SCORES["ratio"](query, c) for i, c in enumerate(choices) if c is not None}
    own_scores = st.sampled_from(sorted(set(scores.values()))) if scores else st.none()
    cutoff = data.draw(st.one_of(st.none(), own_scores, st.floats(0, 100)), label="cutoff")
    kind = data.draw(st.sampled_from(["ratio", "qratio"]), label="kind")
    container = data.draw(st.sampled_from([list, tuple]), label="container")
    limit = data.draw(st.one_of(st.none(), st.integers(0, 6)), label="limit")
    kept = [(i, score) for i, score in scores.items() if cutoff is None or score >= cutoff]
    result = v.extract(query, container(choices), kind, None, limit=limit, score_cutoff=cutoff)
    assert pairs(result) == ref.ranked(kept, limit)
    assert all(choice is choices[index] for choice, _, index in result)
    best = v.extract_one(query, container(choices), kind, None, score_cutoff=cutoff)
    assert ([] if best is None else [(best[2], best[1])]) == ref.ranked(kept, 1)


# --- choices refused by their lengths ------------------------------------------------------------
# Short queries against lists that mix very short and very long texts: the ratio kinds and the
# weighted ratio refuse a choice whose lengths keep it below the cutoff or the n-th score held, on
# every path. The reference is the pair function of each kind in a loop, sorted by the library's
# order (best first, equal scores by the lower index).

SHORT_TEXT = st.text(alphabet="ab c", max_size=8)
LONG_TEXTS = st.one_of(st.text(alphabet="abc d", min_size=60, max_size=400),
                       st.text(alphabet="abé d", min_size=60, max_size=120))
MIXED_CHOICE = st.one_of(SHORT_TEXT, SHORT_TEXT, SHORT_TEXT.map(str.encode), LONG_TEXTS,
                         st.text(alphabet="abc d", min_size=60, max_size=200).map(str.encode), st.none())
SHORT_QUERY = st.one_of(st.text(alphabet="ab c", max_size=14), st.text(alphabet="ab c", max_size=14).map(str.encode),
                        st.text(alphabet="abc d", min_size=65, max_size=80))


def native_pair_score(kind, query, choice):
    """The pair function of a kind as the native path scores it: both ratio kinds give 100 for two
    empty texts, the partial ratio 0 when either is empty."""
    if kind == "partial_ratio" and (len(query) == 0 or len(choice) == 0):
        return 0.0
    return getattr(v, "fuzz_" + ("ratio" if kind == "qratio" else kind))(query, choice)


def bits(pairs_list):
    return [(index, score.hex()) for index, score in pairs_list]


@settings(max_examples=80, deadline=None)
@given(SHORT_QUERY, st.lists(MIXED_CHOICE, max_size=70), st.data())
def test_choices_refused_by_their_lengths_change_no_result(query, choices, data):
    """Lists above 31 items share a rising cutoff between parts, tuples of 257 or more keep a heap,
    extract_one raises its cutoff to each new best; dicts and iterators keep the cutoff as given.
    Equal texts at other indices tie; cutoffs land on scores exactly."""
    repeats = data.draw(st.lists(st.integers(0, max(len(choices) - 1, 0)), max_size=6), label="repeats")
    choices = choices + [choices[i] for i in repeats if choices]
    kind = data.draw(st.sampled_from(KINDS), label="kind")
    shape = data.draw(st.sampled_from(["list", "tuple", "long tuple", "dict", "iterator"]), label="shape")
    if shape == "long tuple":
        choices = (choices * (257 // max(len(choices), 1) + 1))[: max(257, len(choices))] if choices else []
    scores = [(i, native_pair_score(kind, query, c)) for i, c in enumerate(choices) if isinstance(c, (str, bytes))]
    own = sorted({score for _, score in scores})
    cutoff = data.draw(st.one_of(st.none(), st.sampled_from(own) if own else st.none(), st.sampled_from([0.0, 60.0, 95.0])),
                       label="cutoff")
    limit = data.draw(st.one_of(st.none(), st.integers(0, 12)), label="limit")
    indexed = shape in ("list", "tuple", "long tuple")
    in_force = (cutoff if cutoff is not None and cutoff > 0 else 0.0) if indexed else cutoff
    kept = [(i, score) for i, score in scores if in_force is None or score >= in_force]

    def container():
        if shape == "dict":
            return dict(enumerate(choices))
        if shape == "iterator":
            return iter(choices)
        return list(choices) if shape == "list" else tuple(choices)

    result = v.extract(query, container(), kind, None, limit=limit, score_cutoff=cutoff)
    assert bits(pairs(result)) == bits(ref.ranked(kept, limit))
    assert all(choice is choices[index] for choice, _, index in result)
    every = v.extract_iter(query, container(), kind, None, score_cutoff=cutoff)
    assert bits(pairs(every)) == bits(ref.ranked(kept))
    if shape != "iterator":  # an iterator keeps every choice when no cutoff is given, as the others do
        best = v.extract_one(query, container(), kind, None, score_cutoff=cutoff)
        assert bits([] if best is None else [(best[2], best[1])]) == bits(ref.ranked(kept, 1))


@pytest.mark.parametrize("kind", ["ratio", "qratio", "wratio"])
def test_a_long_list_of_long_texts_keeps_the_short_ones_that_reach_the_best(kind):
    """The case the length refusals are for: a few short texts among many long ones, equal texts at
    several indices, on the pool; at the limit's last score too."""
    rng = random.Random(5)
    long_texts = ["".join(rng.choice("abcd ") for _ in range(rng.randint(300, 900))) for _ in range(600)]
    short = ["abcd", "abcx", "abc", "xbcd", "abcd", "ab", "abcd abcd"]
    choices = long_texts[:]
    for k, text in enumerate(short * 3):
        choices.insert(37 * k + 5, text)
    scores = [(i, native_pair_score(kind, "abcd", c)) for i, c in enumerate(choices)]
    for limit in (1, 3, 5, 10, None):
        expected = ref.ranked(scores, limit)
        assert bits(pairs(v.extract("abcd", choices, kind, None, limit=limit))) == bits(expected)
        if expected:
            at_last = expected[-1][1]
            kept = [(i, s) for i, s in scores if s >= at_last]
            got = v.extract("abcd", choices, kind, None, limit=limit, score_cutoff=at_last)
            assert bits(pairs(got)) == bits(ref.ranked(kept, limit))
    best = v.extract_one("abcd", choices, kind, None)
    assert bits([(best[2], best[1])]) == bits(ref.ranked(scores, 1))


LANE_ALPHABET = "abcdxy "
# Both lane widths, and the edges of each: queries of up to 32 and of 33 to 64 bytes.
LANE_QUERY = st.one_of(
    *[
        st.text(alphabet=LANE_ALPHABET, min_size=low, max_size=high) | st.binary(min_size=low, max_size=high)
        for low, high in [(0, 32), (31, 33), (33, 64), (63, 64)]
    ]
)
LANE_CHOICE = st.one_of(st.text(alphabet=LANE_ALPHABET, max_size=80), st.binary(max_size=80))


@settings(max_examples=150, deadline=None)
@given(LANE_QUERY, st.lists(st.lists(LANE_CHOICE, min_size=1, max_size=9), min_size=1, max_size=12), st.data())
def test_ratio_scores_of_choices_scored_together_equal_the_pair_scores(query, runs, data):
    """On the pool, byte choices of the ratio kinds are scored several at once against a query of
    up to 64 bytes (up to 32 on narrower lanes): runs of 1 to 9 of them, of any lengths, split by a
    choice with a character beyond ASCII, which is scored alone. Every kept score is the bits of
    the pair's own fuzz_ratio, in extract and in cdist."""
    choices = []
    for run in runs:
        choices.extend(run)
        choices.append("é" + "ab" * (len(choices) % 7))
    choices.extend([b"ab"] * max(0, 32 - len(choices)))
    scores = [v.fuzz_ratio(query, c) for c in choices]
    cutoff = data.draw(st.one_of(st.none(), st.sampled_from(scores), st.floats(0, 100)), label="cutoff")
    kind = data.draw(st.sampled_from(["ratio", "qratio"]), label="kind")
    kept = [(i, score) for i, score in enumerate(scores) if cutoff is None or score >= cutoff]
    result = v.extract(query, choices, kind, None, limit=None, score_cutoff=cutoff)
    assert [(i, score.hex()) for _, score, i in result] == [(i, score.hex()) for i, score in ref.ranked(kept)]
    best = v.extract_one(query, choices, kind, None, score_cutoff=cutoff)
    assert ([] if best is None else [(best[2], best[1].hex())]) == [(i, s.hex()) for i, s in ref.ranked(kept, 1)]
    flat, rows, columns = v.cdist([query], choices, "ratio", None)
    assert (rows, columns) == (1, len(choices))
    assert [score.hex() for score in flat] == [score.hex() for score in scores]


@settings(max_examples=60, deadline=None)
@given(LANE_QUERY, st.lists(LANE_CHOICE, min_size=32, max_size=200))
def test_long_runs_of_byte_choices_of_scattered_lengths_score_as_pairs(query, choices):
    """Byte choices are reordered by length before they are dealt to lanes, in batches: long
    unbroken runs of choices of every length, empty ones included, still give each choice the
    bits of its own pair score, at its own index."""
    scores = [v.fuzz_ratio(query, c) for c in choices]
    result = v.extract(query, choices, "ratio", None, limit=None)
    assert [(i, score.hex()) for _, score, i in result] == [
        (i, score.hex()) for i, score in ref.ranked(list(enumerate(scores)))
    ]


# Beyond one byte, past 16 bits as a signed number, past 16 bits.
WIDE_CHARACTERS = ["\u0161", "\u8000", "\U0001f600"]


@pytest.mark.parametrize("query", ["ab" * 10, b"\xffab" * 6, "\x00ab" * 6])
@pytest.mark.parametrize("length", [1, 2, 31, 32, 33, 63, 64, 65])
@pytest.mark.parametrize("wide", WIDE_CHARACTERS)
def test_a_character_beyond_ascii_anywhere_in_a_choice_keeps_it_off_the_byte_lanes(length, query, wide):
    """Choices are narrowed to bytes a whole vector at a time when every character is ASCII. A
    character beyond one byte, which a narrowing would turn into a byte of the query ('\u0161'
    into 'a' by truncation, into 0xff by saturation, into 0 by a signed pack), at any
    position, and the ASCII choices read after longer ones, must score as their own pairs do."""
    choices = []
    for position in sorted({0, length // 2, length - 1}):
        text = ["b"] * length
        text[position] = wide
        choices += ["".join(text), "b" * max(0, length - 3), "a" * 70]
    choices = choices * (1 + 40 // len(choices))
    scores = [v.fuzz_ratio(query, c) for c in choices]
    result = v.extract(query, choices, "ratio", None, limit=None)
    assert sorted((i, score) for _, score, i in result) == list(enumerate(scores))


# Choice lengths around the 64 text positions whose masks are gathered at a time, and far beyond.
GROUPED_CHOICE_LENGTHS = [0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 700, 2500]


@pytest.mark.parametrize("query_length", [1, 2, 31, 32, 33, 63, 64])  # both lane widths, each full
@pytest.mark.parametrize("kind", ["ratio", "qratio"])
def test_choices_scored_together_of_any_length_score_as_the_lcs_table(query_length, kind):
    """Byte choices in groups carry each lane's state from one stretch of text positions to the
    next, and a lane whose text has ended waits unchanged: over two letters the LCS is long and
    every lane keeps carrying. Each score equals the ratio from the textbook LCS table."""
    rng = random.Random(query_length)
    query = "".join(rng.choices("ab", k=query_length))
    lengths = GROUPED_CHOICE_LENGTHS * 3 + [65, 64, 1]
    choices = ["".join(rng.choices("ab", k=m)) for m in lengths]
    choices = [c.encode() if i % 2 else c for i, c in enumerate(choices)]
    expected = [(i, ref.NATIVE_SCORES[kind](query, c)) for i, c in enumerate(choices)]
    result = v.extract(query, choices, kind, None, limit=None)
    assert [(i, s.hex()) for _, s, i in result] == [(i, s.hex()) for i, s in ref.ranked(expected)]


@pytest.mark.parametrize("query_length", [65, 100, 128, 129, 191, 192, 193])  # two words, three, then past the kept masks
@pytest.mark.parametrize(
    "cutoffs, limit",
    [
        ([None], None),
        ([None], 5),
        ([0.0], 1),
        ([40.0], None),
        ([75.0], 3),
        (["each choice's own score"], None),  # the cutoff's distance bound met exactly, or missed by rounding
    ],
)
def test_queries_of_a_few_words_score_every_choice_as_the_lcs_table(query_length, cutoffs, limit):
    """A byte query of 65 to 192 bytes keeps its match masks for the whole list and scans each
    choice over them, the carry passing between the words, and stops once the cutoff in force is
    out of reach. Over two letters the LCS is long: every kept choice has the ratio of the
    textbook LCS table, and no choice that reaches the cutoff is lost."""
    rng = random.Random(query_length)
    query = "".join(rng.choices("ab", k=query_length))
    lengths = [0, 1, 2, 40, 63, 64, 65, 100, 128, 129, 192, 193, 300]
    choices = ["".join(rng.choices("ab", k=m)) for m in lengths * 4]
    # The query with a stretch cut out or a few letters flipped: scores near 100, where the bound is tight.
    choices += [query[:k] + query[k + j :] for k, j in [(0, 1), (10, 3), (query_length // 2, 7)]]
    choices += ["".join(c if rng.random() < 0.95 else "ba"[c == "b"] for c in query) for _ in range(3)]
    choices = [c.encode() if i % 3 == 0 else c for i, c in enumerate(choices)]
    scores = [(i, ref.NATIVE_SCORES["ratio"](query, c)) for i, c in enumerate(choices)]
    if cutoffs == ["each choice's own score"]:
        cutoffs = sorted({s for _, s in scores})
    for cutoff in cutoffs:
        kept = [(i, s) for i, s in scores if cutoff is None or s >= cutoff]
        result = v.extract(query, choices, "ratio", None, limit=limit, score_cutoff=cutoff)
        assert [(i, s.hex()) for _, s, i in result] == [(i, s.hex()) for i, s in ref.ranked(kept, limit)], cutoff


@pytest.mark.parametrize(
    "count, lengths",
    [
        (64, [0]),  # half a batch of empty texts: no step runs, every lane keeps its start
        (65, [8]),  # one length for every lane: every step reaches all of them
        (128, [0]),  # a whole batch of empty texts
        (129, [16, 9]),  # a full batch of two lengths and a batch of one text
        (257, [7, 8, 0]),  # groups mixing texts that end before, with and after one another
        (192, [3, 70]),  # a batch and a half, short and long: masked steps after the short ones end
    ],
)
@pytest.mark.parametrize("query_length", [5, 32, 33, 64])
def test_batches_of_choices_at_their_borders_score_as_the_lcs_table(count, lengths, query_length):
    """Choices are taken 128 at a time, ordered by length, dealt to lanes, and their scores
    scattered back: a batch of one length, of few lengths, or a partial batch after a full one
    gives every choice the ratio of the textbook LCS table at its own index."""
    rng = random.Random(count * 100 + query_length)
    query = "".join(rng.choices("ab\x00", k=query_length))
    choices = ["".join(rng.choices("ab\x00", k=lengths[i % len(lengths)])) for i in range(count)]
    expected = [(i, ref.NATIVE_SCORES["ratio"](query, c)) for i, c in enumerate(choices)]
    result = v.extract(query, choices, "ratio", None, limit=None)
    assert [(i, s.hex()) for _, s, i in result] == [(i, s.hex()) for i, s in ref.ranked(expected)]


@SETTINGS
@given(st.one_of(ASCII, TEXT), st.lists(st.one_of(ASCII, TEXT, st.none()), max_size=25), st.sampled_from(KINDS),
       st.one_of(st.none(), st.floats(-5, 105)))
def test_generic_path_matches_fuzz_functions(query, choices, kind, cutoff):
    """A processor sends every call to the generic path, which scores with the fuzz_* functions."""
    def identity(s):
        return s

    result = v.extract_iter(query, choices, kind, None, processor=identity, score_cutoff=cutoff)
    f = getattr(v, "fuzz_" + kind)
    entries = []
    for i, choice in enumerate(choices):
        score = f(query, choice, score_cutoff=cutoff)
        if cutoff is None or score >= cutoff:
            entries.append((i, score))
    assert pairs(result) == ref.ranked(entries)


@SETTINGS
@given(ASCII, st.lists(ASCII, min_size=1, max_size=12), st.sampled_from(KINDS))
def test_dicts_score_values_and_other_iterables_in_order(query, values, kind):
    d = {f"k{i}": value for i, value in enumerate(values)}
    expected = ref.ranked([(i, ref.NATIVE_SCORES[kind](query, c)) for i, c in enumerate(values)])
    assert pairs(v.extract_iter(query, d, kind, None)) == expected
    assert pairs(v.extract_iter(query, iter(values), kind, None)) == expected
    assert [c for c, _, _ in v.extract_iter(query, d, kind, None)] == [values[i] for i, _ in expected]


# --- scorer names ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, kind",
    [("ratio", "ratio"), ("fuzz_ratio", "ratio"), ("wratio", "wratio"), ("fuzz_wratio", "wratio"),
     ("partial_token_sort_ratio", "partial_token_sort_ratio"), ("fuzz_partial_token_ratio", "partial_token_ratio")],
)
def test_names_select_kinds(name, kind):
    choices = ["new york", "york new city", "abc"]
    assert v.extract("new york", choices, name, None) == v.extract("new york", choices, kind, None)
    assert pairs(v.extract("new york", choices, name, None)) == native_reference("new york", choices, kind, 5)


@pytest.mark.parametrize("name", ["Ratio", "FUZZ_ratio", "fuzz_fuzz_ratio", "ratio ", "fuzz_", "", "fuzz", "x" * 40])
def test_other_names_are_custom(name):
    # Without a scorer object every choice scores 0.0, in iteration order.
    assert v.extract(name and "abc", ["abc", "abd"], name, None) == [("abc", 0.0, 0), ("abd", 0.0, 1)]


# --- acceptance and edge cases -----------------------------------------------------------------


def test_acceptance_examples():
    assert v.extract("new york", ["new york city", "york"], "fuzz_wratio", None) == [
        ("new york city", 90.0, 0),
        ("york", 90.0, 1),
    ]
    choices = [None, 5, b"abc", "abé", "abc"]
    assert v.extract("abc", choices, "ratio", None) == [(b"abc", 100.0, 2), ("abc", 100.0, 4),
                                                        ("abé", 66.66666666666667, 3)]


@pytest.mark.parametrize(
    "query, choices, name, kwargs, expected",
    [
        ("", [""], "qratio", {}, [("", 100.0, 0)]),
        ("", [""], "ratio", {}, [("", 100.0, 0)]),
        ("", [""], "partial_ratio", {}, [("", 0.0, 0)]),
        ("abc", [], "ratio", {}, []),
        ("abc", ["abc"], "ratio", {"limit": 0}, []),
        ("abc", ["abc", "abd"], "ratio", {"score_cutoff": 100}, [("abc", 100.0, 0)]),
        ("abcd", ["abxy"], "ratio", {"score_cutoff": 80}, []),
        ("abcd", ["abce"], "wratio", {"score_cutoff": 96}, []),
        ("abcd", ["abce"], "wratio", {"score_cutoff": 75}, [("abce", 75.0, 0)]),
        ("abc", ["abd"], "ratio", {"score_cutoff": -5}, [("abd", 66.66666666666667, 0)]),
        ("abc", ["abd"], "ratio", {"score_cutoff": math.nan}, [("abd", 66.66666666666667, 0)]),
        ("abc", {"a": "abc", "b": "xyz"}, "ratio", {}, [("abc", 100.0, 0), ("xyz", 0.0, 1)]),
        ("abc", {"a": "abc"}, "ratio", {"score_cutoff": math.nan}, []),
        ("abc", iter(["abc"]), "ratio", {"score_cutoff": math.nan}, []),
        ("abc", ["abc", "x", "abc"], "ratio", {"limit": 1}, [("abc", 100.0, 0)]),
        ("abc", [None] * 40, "ratio", {}, []),
        ("abc", {"abc", "abd"} - {"abd"}, "ratio", {}, [("abc", 100.0, 0)]),
    ],
)
def test_cases(query, choices, name, kwargs, expected):
    assert v.extract(query, choices, name, None, **kwargs) == expected


def test_limits_and_result_shapes():
    choices = [f"abc{i}" for i in range(10)]
    assert len(v.extract("abc", choices, "ratio", None)) == 5
    assert len(v.extract("abc", choices, "ratio", None, limit=None)) == 10
    assert v.extract_iter("abc", choices, "ratio", None) == v.extract("abc", choices, "ratio", None, limit=None)
    assert isinstance(v.extract_iter("abc", choices, "ratio", None), list)
    assert v.extract_one("abc", [], "ratio", None) is None
    assert v.extract_one("abc", ["xyz"], "ratio", None, score_cutoff=50) is None
    assert v.extract("abc", ["abc"], "ratio", None, score_cutoff=80) == v.extract("abc", ["abc"], "ratio", None, score_cutoff=80.0)


def test_ties_break_by_the_lower_index_in_every_mode():
    same = ["abc"] * 1000
    assert [i for _, _, i in v.extract("abc", same, "ratio", None, limit=3)] == [0, 1, 2]
    assert [i for _, _, i in v.extract("abc", tuple(same), "ratio", None, limit=3)] == [0, 1, 2]
    assert [i for _, _, i in v.extract("abc", same, "ratio", None, limit=None)] == list(range(1000))
    mixed = tuple(["abd", "abc", "xbc"] * 100)
    full = v.extract("abc", mixed, "ratio", None, limit=None)
    assert v.extract("abc", mixed, "ratio", None, limit=10) == full[:10]
    assert v.extract("abc", list(mixed), "ratio", None, limit=10) == full[:10]


def test_thirty_two_choices_match_the_sequential_path():
    choices = [f"{'ab' * (i % 5)}c{i % 7}" for i in range(32)] + ["é" * 3, None]
    for kind in KINDS:
        parallel = v.extract("abc2", choices, kind, None, limit=None)
        sequential = v.extract("abc2", tuple(choices), kind, None, limit=None)
        assert parallel == sequential, kind


def test_non_ascii_choices_are_scored_on_every_native_path():
    for choices in (["xyz", "abé"], ["xyz"] * 40 + ["abé"], ("abé",) * 300):
        result = v.extract("abc", choices, "ratio", None, limit=1)
        assert result[0][0] == "abé" and result[0][1] == v.fuzz_ratio("abc", "abé")


def test_path_choice_does_not_iterate_the_query():
    class Endless:
        def __iter__(self):
            return itertools.count()

    assert v.extract(Endless(), [], "ratio", None) == []
    assert v.extract(itertools.count(), [], "ratio", None) == []


@contextlib.contextmanager
def cleared_by_every_collection(items):
    """Empties `items` whenever the collector runs, and makes it run at nearly every allocation."""

    def clear(phase, info):
        items.clear()

    threshold = gc.get_threshold()
    gc.callbacks.append(clear)
    gc.set_threshold(1)
    try:
        yield
    finally:
        gc.callbacks.remove(clear)
        gc.set_threshold(*threshold)


def test_kept_choices_survive_changes_to_the_list_while_results_are_built():
    choices = ["abc" + str(i) for i in range(20)]
    expected = list(choices)
    with cleared_by_every_collection(choices):
        result = v.extract("abc", choices, "ratio", None, limit=None)
    assert sorted(c for c, _, _ in result) == sorted(expected)


@pytest.mark.parametrize(
    "unreadable",
    ["\ud800abc",  # a short str: its code points are scanned, nothing raises
     "\ud800" + "abc" * 30,  # a str over 64 code points: its UTF-8 form is asked for and refused
     Text("\ud800abc")],  # a subclass: read through the general conversion, which raises
)
def test_a_list_cleared_while_its_choices_are_read_for_the_thread_pool(unreadable):
    # Over 31 choices with a bytes query: read up front for the pool. Where a lone surrogate is
    # read through the UTF-8 form, the encoding error allocates, the collector runs, and the
    # callback empties the list mid-read.
    choices = [unreadable] * 40 + ["abc"] * 10
    with cleared_by_every_collection(choices):
        result = v.extract(b"abc", choices, "ratio", None, None, 5, None)
    assert result == [("abc", 100.0, i) for i in range(40, 45)]


@pytest.mark.parametrize("unreadable", ["\ud800" + "abc" * 30, Text("\ud800abc")])
def test_a_list_cleared_while_a_choice_far_down_it_is_read_keeps_the_positions_after_it(unreadable):
    # Items are held a chunk at a time while the reading runs no Python code; the first choice
    # read the general way, past the first chunks, has every later item held before the
    # collector can run and empty the list.
    choices = ["x"] * 300 + [unreadable] * 40 + ["abc"] * 10
    with cleared_by_every_collection(choices):
        result = v.extract(b"abc", choices, "ratio", None, None, 5, None)
    assert result == [("abc", 100.0, i) for i in range(340, 345)]


def test_a_signal_handler_emptying_the_list_while_it_is_read_leaves_the_result_as_it_was():
    """A handler may run at the interruption points of the reading (the non-ASCII choices are
    read by copying their code points, for a few hundred milliseconds); every item is held before
    one runs, so the best choice, at the end, is still found. The timer first fires 20 ms in: a
    handler run before the call reaches the list, as a busy machine could make a 1 ms one, would
    empty the list the call is meant to read."""
    signal = pytest.importorskip("signal")
    if not hasattr(signal, "setitimer"):
        pytest.skip("no interval timer")
    texts = [f"\u00e9{k}abc" for k in range(1000)]
    kept = [texts[(i * 7919) % 1000] for i in range(1_500_000)] + ["abc 99"]
    expected = v.extract("abc 99", kept, "ratio", None, limit=20)
    choices = list(kept)
    fired = []

    def empty_the_list(signum, frame):
        fired.append(len(choices))
        choices.clear()

    previous = signal.signal(signal.SIGALRM, empty_the_list)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02, 0.001)
        result = v.extract("abc 99", choices, "ratio", None, limit=20)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert fired[0] == len(kept)
    assert result == expected
    assert result[0] == ("abc 99", 100.0, len(kept) - 1)


# Around the sizes a short ASCII choice is copied in: pieces of 4, 8, 16 and 32 bytes from both
# ends, single bytes below 4, and the general reading past 64.
ASCII_COPY_LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 70]


@pytest.mark.parametrize("query", ["ab" * 10, "the quick brown fox"])
def test_ascii_choices_of_every_length_keep_their_pair_scores(query):
    """A short ASCII str is copied from the string's own bytes by pieces from both of its ends:
    with no two positions alike, a piece put at the wrong place changes the text and its score."""
    alphabet = "".join(chr(c) for c in range(33, 127))
    choices = [
        "".join(alphabet[(7 * i + length) % len(alphabet)] for i in range(length)) + suffix
        for length in ASCII_COPY_LENGTHS for suffix in ("", query[: length % 5])
    ]
    choices = (choices + [query[:k] for k in range(len(query) + 1)]) * 2
    scores = [v.fuzz_ratio(query, c) for c in choices]
    result = v.extract(query, choices, "ratio", None, limit=None)
    assert sorted((i, score.hex()) for _, score, i in result) == [(i, s.hex()) for i, s in enumerate(scores)]


@pytest.mark.parametrize("query", ["abc", b"abc", "ab\u00e9"])  # the native path twice, then the generic one
@pytest.mark.parametrize(
    "container, count, limit",
    [(list, 20, None),  # read in place on the calling thread
     (list, 300, None),  # read up front for the thread pool
     (tuple, 300, 3)],  # the heap of a long tuple
)
def test_reading_choices_leaves_no_utf8_copy_on_the_callers_strings(query, container, count, limit):
    # A str's size counts the UTF-8 form the interpreter caches on it once asked for: the non-ASCII
    # choices, short and long, are scored from their code points and keep their size.
    letters = ["\u00e9", "\u0436", "\U0001f600"]
    choices = container("ab" + letters[i % 3] * (i % 90) for i in range(count))
    sizes = [sys.getsizeof(c) for c in choices]
    result = v.extract(query, choices, "ratio", None, limit=limit)
    assert [sys.getsizeof(c) for c in choices] == sizes
    expected = [(i, ref.NATIVE_SCORES["ratio"](query, c)) for i, c in enumerate(choices)]
    assert pairs(result) == ref.ranked(expected, limit)


def test_short_ascii_choices_past_many_blocks_of_their_packed_copies_keep_their_scores():
    # Short ASCII str choices are copied back to back into blocks of 64 KiB for the pool: 6,000 of
    # up to 64 characters fill several, and a text never straddles two. Non-ASCII ones and bytes
    # between them keep their own forms.
    rng = random.Random(5)
    choices = []
    for i in range(6000):
        text = "".join(rng.choice("abcd") for _ in range(rng.randint(40, 64)))
        choices.append(text if i % 9 else (text[:-1] + "\u00e9" if i % 2 else text.encode()))
    result = v.extract("ab", choices, "ratio", None, limit=None)
    expected = [(i, ref.NATIVE_SCORES["ratio"]("ab", c if isinstance(c, str) else c.decode()))
                for i, c in enumerate(choices)]
    assert pairs(result) == ref.ranked(expected)


def test_nan_scores_of_a_scorer_object_sort_last():
    values = [math.nan if i % 3 == 0 else float(i) for i in range(30)]
    result = v.extract("q", list(range(30)), "mine", lambda q, c: values[c], limit=None)
    scores = [s for _, s, _ in result]
    assert [s for s in scores if not math.isnan(s)] == sorted((s for s in values if not math.isnan(s)), reverse=True)
    assert all(math.isnan(s) for s in scores[-10:])
    assert [i for _, s, i in result if math.isnan(s)] == [0, 3, 6, 9, 12, 15, 18, 21, 24, 27]


# --- the generic path --------------------------------------------------------------------------


def test_only_the_library_default_process_is_applied_to_the_query_once():
    """The library's own processor gives the same text for the same input, so the query is
    processed once; any other processor, even one of the same name, is called for both sides of
    every pair that is not missing."""
    calls = []

    def default_process(s):
        calls.append(s)
        return v.default_process(s)

    choices = ["New York", None, "new-york", "Boston", "Zürich"]
    got = v.extract_iter("NEW YORK", choices, "ratio", None, processor=default_process)
    assert calls == ["NEW YORK", "New York", "NEW YORK", "new-york", "NEW YORK", "Boston", "NEW YORK", "Zürich"]
    assert got == v.extract_iter("NEW YORK", choices, "ratio", None, processor=v.default_process)
    expected = [(c, v.fuzz_ratio("NEW YORK", c, processor=v.default_process), i) for i, c in enumerate(choices)]
    assert got == order(expected)


# Characters whose lowercase or whose class changes the text's length or width: a dotted capital I
# lowercases to two code points, a final capital sigma depends on its neighbours, marks and
# punctuation turn into blanks that are trimmed.
PROCESSED_TEXT = st.text(alphabet="aB zÉéİΣσß-!\u0301\t1ǅ", max_size=12)
PROCESSED_CHOICE = st.one_of(
    PROCESSED_TEXT,
    PROCESSED_TEXT.map(lambda t: t.encode("latin-1", "ignore")),
    st.none(),
    st.just(float("nan")),
    st.integers(0, 3),
    st.just(["a"]),
)


def result_or_type_error(call):
    try:
        return call()
    except TypeError as error:
        return ("TypeError", str(error))


@settings(max_examples=200, deadline=None)
@given(
    PROCESSED_TEXT,
    st.lists(PROCESSED_CHOICE, max_size=12),
    st.deferred(lambda: st.sampled_from(BUILT_IN)),
    st.one_of(st.none(), st.floats(-5, 105), st.just(math.nan)),
)
def test_choices_processed_natively_score_as_the_pair_functions(query, choices, kind, cutoff):
    """With the library's default_process each choice is processed without a Python call: the
    scores, the missing values and the TypeError of a choice it refuses are those of a loop over
    the fuzz function with the same processor."""
    score = getattr(v, "fuzz_" + kind)

    def loop():
        kept = []
        for i, c in enumerate(choices):
            s = score(query, c, processor=v.default_process, score_cutoff=cutoff)
            if cutoff is None or s >= cutoff:
                kept.append((c, s, i))
        return order(kept)

    expected = result_or_type_error(loop)
    got = result_or_type_error(
        lambda: v.extract_iter(query, choices, kind, None, processor=v.default_process, score_cutoff=cutoff)
    )
    if isinstance(expected, tuple):
        assert got == expected
    else:
        assert [(i, s.hex()) for _, s, i in got] == [(i, s.hex()) for _, s, i in expected]
        assert all(c is choices[i] for c, _, i in got)


@pytest.mark.parametrize(
    "query, choices, error",
    [(5, [None, "a"], "'int' object cannot be converted to 'str'"),  # at the first choice that is not missing
     ("a", ["b", 5], "'int' object cannot be converted to 'str'")],
)
def test_default_process_errors_as_with_the_fuzz_functions(query, choices, error):
    with pytest.raises(TypeError, match=error):
        v.extract(query, choices, "ratio", None, processor=v.default_process)
    assert v.extract(query, choices[:1], "wratio", None, processor=v.default_process) == (
        [(None, 0.0, 0)] if choices[0] is None else [("b", 0.0, 0)])


def test_generic_path_cases():
    assert v.extract("New York", ["new york", "NEW YORK"], "ratio", None, processor=v.default_process) == [
        ("new york", 100.0, 0), ("NEW YORK", 100.0, 1)]
    assert v.extract("ab", ["ab"], "ratio", None, processor=lambda s: s + "x") == [("ab", 100.0, 0)]
    assert v.extract("abc", {"abc": 1, "x": 2}, "ratio", None, processor=lambda s: s) == [("abc", 100.0, 0),
                                                                                          ("x", 0.0, 1)]
    assert v.extract("abc", [None], "ratio", None, processor=lambda s: s) == [(None, 0.0, 0)]
    with pytest.raises(TypeError, match="expected str, bytes, or sequence"):
        v.extract("abc", [5], "ratio", None, processor=lambda s: s)
    assert v.extract("naïve", ["naive"] * 40, "ratio", None, limit=1)[0][1] == v.fuzz_ratio("naïve", "naive")
    assert v.extract(None, ["a", "b"], "ratio", None) == [("a", 0.0, 0), ("b", 0.0, 1)]
    with pytest.raises(TypeError, match="expected str, bytes, or sequence"):
        v.extract(5, [None, "a"], "ratio", None)
    assert v.extract(5, [], "ratio", None) == []
    equal = v.extract("q", list(range(30)), "mine", lambda q, c: 1.0, limit=None)
    assert [i for _, _, i in equal] == list(range(30))


def test_scorer_object_calls():
    calls = []

    def scorer(q, c, **kwargs):
        calls.append((q, c, kwargs))
        return 50

    assert v.extract("q", ["a"], "ratio", scorer) == [("a", 0.0, 0)]
    assert calls == []  # a built-in name never calls the object
    v.extract("q", ["a", "b"], "my_scorer", scorer)
    assert calls == [("q", "a", {}), ("q", "b", {})]
    calls.clear()
    p = str.upper
    assert v.extract("q", ["a"], "my_scorer", scorer, processor=p, score_cutoff=10) == [("a", 50.0, 0)]
    assert calls == [("q", "a", {"processor": p, "score_cutoff": 10.0})]
    with pytest.raises(ZeroDivisionError):
        v.extract("q", ["a"], "my_scorer", lambda q, c: 1 / 0)
    with pytest.raises(TypeError):
        v.extract("q", ["a"], "my_scorer", lambda q, c: "x")


def test_iteration_errors_propagate():
    def failing():
        yield "abc"
        raise KeyError("stop")

    with pytest.raises(KeyError):
        v.extract("abc", failing(), "ratio", None)
    with pytest.raises(TypeError):
        v.extract("abc", 5, "ratio", None)


# --- arguments ---------------------------------------------------------------------------------


def test_argument_errors():
    with pytest.raises(OverflowError):
        v.extract("a", ["a"], "ratio", None, limit=-1)
    with pytest.raises(TypeError, match="^argument 'limit': "):
        v.extract("a", ["a"], "ratio", None, limit=2.5)
    with pytest.raises(TypeError, match=r"^extract\(\) missing 1 required positional argument: 'scorer_obj'$"):
        v.extract("a", ["a"], "ratio")
    with pytest.raises(TypeError, match="^argument 'scorer_name': "):
        v.extract("a", ["a"], None, None)
    for function in (v.extract, v.extract_one, v.extract_iter, v.cdist):
        with pytest.raises(TypeError) as error:
            function(["a"], ["a"], b"ratio", None)
        assert str(error.value) == "argument 'scorer_name': 'bytes' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        v.extract_one("a", ["a"], "ratio", None, score_cutoff="80")
    assert v.extract.__text_signature__ == (
        "(query, choices, scorer_name, scorer_obj, processor=None, limit=..., score_cutoff=None)"
    )
    assert v.extract_one.__text_signature__ == "(query, choices, scorer_name, scorer_obj, processor=None, score_cutoff=None)"
    assert v.extract_iter.__text_signature__ == "(query, choices, scorer_name, scorer_obj, processor=None, score_cutoff=None)"


# --- every path against one plain description, with the library's own per-pair scores ---------

BUILT_IN = ["ratio", "qratio", "wratio", "partial_ratio", "token_sort_ratio", "partial_token_sort_ratio",
            "token_set_ratio", "partial_token_set_ratio", "token_ratio", "partial_token_ratio"]


def kind_named(name):
    """The built-in kind a name selects, or None: one leading "fuzz_" is dropped, then exact match."""
    bare = name[5:] if name.startswith("fuzz_") else name
    return bare if bare in BUILT_IN else None


def plain_score(kind, query, choice, cutoff):
    """A native-path score: fuzz_* with the cutoff in force, except that "qratio" is the plain
    ratio and "partial_ratio" gives 0 when a side is empty."""
    if kind == "partial_ratio" and (len(query) == 0 or len(choice) == 0):
        return 0.0
    function = getattr(v, "fuzz_" + ("ratio" if kind == "qratio" else kind))
    return function(query, choice, score_cutoff=cutoff)


def readable(choice):
    if isinstance(choice, bytes):
        return True
    if not isinstance(choice, str):
        return False
    try:
        choice.encode()
    except UnicodeEncodeError:
        return False
    return True


def byte_query(query):
    return isinstance(query, bytes) or (isinstance(query, str) and query.isascii())


def order(entries):
    """Best first, NaN last, equal scores (and NaNs) by the lower index."""
    return sort_by_rank(entries, score_of=lambda e: e[1], index_of=lambda e: e[2])


def extract_reference(query, choices, name, scorer_obj=None, processor=None, limit=None, cutoff=None):
    kind = kind_named(name)
    entries = []
    if processor is None and scorer_obj is None and kind is not None and byte_query(query):
        is_dict = isinstance(choices, dict)
        items = list(choices.values()) if is_dict else list(choices)
        indexed = isinstance(choices, (list, tuple))
        if indexed or (is_dict and limit == 1):
            in_force = cutoff if cutoff is not None and cutoff > 0 else 0.0
        else:
            in_force = cutoff
        for i, choice in enumerate(items):
            if not readable(choice):
                continue
            score = plain_score(kind, query, choice, in_force)
            if in_force is None or score >= in_force:
                entries.append((choice, score, i))
    else:
        for i, choice in enumerate(choices):
            if kind is not None:
                score = getattr(v, "fuzz_" + kind)(query, choice, processor=processor, score_cutoff=cutoff)
            elif scorer_obj is not None:
                keywords = {}
                if processor is not None:
                    keywords["processor"] = processor
                if cutoff is not None:
                    keywords["score_cutoff"] = float(cutoff)
                score = float(scorer_obj(query, choice, **keywords))
            else:
                score = 0.0
            if cutoff is None or score >= cutoff:
                entries.append((choice, score, i))
    entries = order(entries)
    return entries if limit is None else entries[:limit]


def outcome(function, *args, **kwargs):
    try:
        return function(*args, **kwargs)
    except Exception as error:  # the same failure on both sides is agreement
        return type(error)


def same_results(got, expected):
    if isinstance(expected, type) or isinstance(got, type):
        return got == expected
    if len(got) != len(expected):
        return False
    for (c1, s1, i1), (c2, s2, i2) in zip(got, expected):
        same_choice = c1 is c2 or (type(c1) is type(c2) and c1 == c2)
        if not same_choice or i1 != i2 or not (s1 == s2 or (math.isnan(s1) and math.isnan(s2))):
            return False
    return True


NON_ASCII = st.lists(st.sampled_from(list("ab c") + ["é", "ß", "語", "\t"]), max_size=8).map("".join)
ANY_CHOICE = st.one_of(
    ASCII, NON_ASCII, ASCII.map(Text), NON_ASCII.map(Text), st.binary(max_size=6), ASCII.map(str.encode),
    ASCII.map(lambda s: Raw(s.encode())), st.none(), st.just("\ud800"), st.integers(0, 3), st.just(math.nan),
    st.just(bytearray(b"ab")),
)
ANY_QUERY = st.one_of(ASCII, ASCII.map(str.encode), st.binary(max_size=6), NON_ASCII, ASCII.map(Text), st.none(),
                      st.just("\ud800"), st.integers(0, 2))
NAME = st.one_of(st.sampled_from(BUILT_IN), st.sampled_from(BUILT_IN).map(lambda n: "fuzz_" + n),
                 st.sampled_from(["levenshtein", "Ratio", "fuzz_fuzz_ratio", "", "fuzz_"]))
CUTOFF = st.one_of(st.none(), st.sampled_from([0, 0.0, 50.0, 66.66666666666667, 95.0, 96.0, 100.0, 100.5, -3.0,
                                               math.nan]), st.floats(0, 100))
LIMIT = st.one_of(st.none(), st.sampled_from([0, 1, 2, 3, 5, 40]))


def nan_or_length(query, choice, **kwargs):
    if choice == "cc":
        raise ValueError("refused")
    if isinstance(choice, str) and " " in choice:
        return math.nan
    return float(len(choice or ""))


@settings(max_examples=1500, deadline=None)
@given(ANY_QUERY, st.lists(ANY_CHOICE, max_size=40), NAME, LIMIT, CUTOFF,
       st.sampled_from(["list", "tuple", "dict", "generator", "set"]),
       st.sampled_from([None, "identity", "upper", "default"]), st.sampled_from([None, "scorer"]))
def test_every_path_matches_the_plain_description(query, items, name, limit, cutoff, container, processor, scorer):
    if container == "set":
        items = [c for c in items if isinstance(c, (str, bytes))]
    processor = {None: None, "identity": lambda s: s,
                 "upper": lambda s: s.upper() if isinstance(s, (str, bytes)) else s,
                 "default": v.default_process}[processor]
    scorer_obj = nan_or_length if scorer else None

    def make():
        if container == "tuple":
            return tuple(items)
        if container == "dict":
            return {("k", i): c for i, c in enumerate(items)}
        if container == "generator":
            return (c for c in items)
        if container == "set":
            return set(items)
        return list(items)

    expected = outcome(extract_reference, query, make(), name, scorer_obj, processor, limit, cutoff)
    got = outcome(v.extract, query, make(), name, scorer_obj, processor, limit=limit, score_cutoff=cutoff)
    assert same_results(got, expected)
    expected_all = outcome(extract_reference, query, make(), name, scorer_obj, processor, None, cutoff)
    got_all = outcome(v.extract_iter, query, make(), name, scorer_obj, processor, score_cutoff=cutoff)
    assert same_results(got_all, expected_all)
    expected_one = outcome(extract_reference, query, make(), name, scorer_obj, processor, 1, cutoff)
    got_one = outcome(v.extract_one, query, make(), name, scorer_obj, processor, score_cutoff=cutoff)
    if isinstance(expected_one, list) and not isinstance(got_one, type):
        got_one = [] if got_one is None else [got_one]
    assert same_results(got_one, expected_one)


POOL = ["abc", "abd", "a bc", "cba", "abcabc", "", "xyz", "abé", b"abc", b"ab\xff", None, 7, Text("abc")]


@settings(max_examples=60, deadline=None)
@given(st.sampled_from(["abc", b"ab", "ab c"]), st.integers(0, 2**32), st.sampled_from([31, 32, 256, 257, 300]),
       st.sampled_from(BUILT_IN), st.one_of(st.none(), st.integers(0, 300)), CUTOFF,
       st.sampled_from([list, tuple]))
def test_thresholds_of_the_pool_and_the_heap(query, seed, size, name, limit, cutoff, container):
    """31/32 list items (calling thread / pool) and 256/257 tuple items (collect / heap mode)."""
    import random

    rng = random.Random(seed)
    choices = container(rng.choice(POOL) for _ in range(size))
    expected = extract_reference(query, choices, name, None, None, limit, cutoff)
    assert same_results(v.extract(query, choices, name, None, limit=limit, score_cutoff=cutoff), expected)


@pytest.mark.parametrize("container", [list, tuple])
def test_the_lock_is_free_only_while_a_long_list_is_scored(container):
    """Lists of more than 31 items are scored without the interpreter lock; tuples hold it."""
    choices = container("new york city hall " * 30 + str(i) for i in range(20_000))
    query = "york new city hall " * 30
    released = another_thread_runs_during(lambda: v.extract(query, choices, "wratio", None, limit=None))
    assert released == (container is list)


def test_a_list_emptied_by_another_thread_while_it_is_scored():
    """The other thread can only run while the lock is released, i.e. after the items were read."""
    choices = ["new york city hall " * 30 + str(i) for i in range(20_000)]
    kept = list(choices)
    query = "york new city hall " * 30
    expected = v.extract(query, kept, "wratio", None, limit=4)
    result = []
    armed = []

    def call():
        armed.append(True)
        result.extend(v.extract(query, choices, "wratio", None, limit=4))

    assert another_thread_runs_during(call, step=lambda: armed and choices.clear())
    assert choices == []
    assert result == expected
    assert all(choice is kept[index] for choice, _, index in result)


# Each chain re-enters the library from Python code until the interpreter's recursion limit stops
# it: RecursionError, never a C stack overflow, even on a thread with a 4 MiB stack.
# The limit is met either at a Python frame or at one of the library's entries.
RECURSION_ERROR = "RecursionError: maximum recursion depth exceeded"
REENTRY_CHAINS = {
    "a scorer object calling extract": ("""
def scorer(q, c, **kw):
    return v.extract(q, [c], "custom", scorer)[0][1]
call = lambda: v.extract("a", ["a"], "custom", scorer)
""", RECURSION_ERROR),
    "a processor calling extract": ("""
def processor(s):
    v.extract("a", ["a"], "ratio", None, processor=processor)
    return s
call = lambda: v.extract("a", ["a"], "ratio", None, processor=processor)
""", RECURSION_ERROR),
    "a processor calling extract_one with a long list": ("""
def processor(s):
    v.extract_one("a", ["a"] * 40, "wratio", None, processor=processor)
    return s
call = lambda: processor("a")
""", RECURSION_ERROR),
    "an __index__ of the limit calling extract": ("""
class Limit:
    def __index__(self):
        return len(v.extract("a", ["a"], "ratio", None, limit=Limit()))
call = lambda: v.extract("a", ["a"], "ratio", None, limit=Limit())
""", RECURSION_ERROR),
    "the choices' iterator calling extract_iter": ("""
class Choices:
    def __iter__(self):
        v.extract_iter("a", Choices(), "ratio", None)
        return iter(["a"])
call = lambda: v.extract_iter("a", Choices(), "ratio", None)
""", RECURSION_ERROR),
    "a processor calling a metric function": ("""
def processor(s):
    v.levenshtein_distance(s, s, processor=processor)
    return s
call = lambda: processor("a")
""", RECURSION_ERROR),
    "a processor calling a fuzzy ratio": ("""
def processor(s):
    v.fuzz_ratio(s, s, processor=processor)
    return s
call = lambda: processor("a")
""", RECURSION_ERROR),
    # cdist makes an element whose processor raises an Exception missing, RecursionError included:
    # the deepest level's query is missing and every level above answers.
    "a processor calling cdist": ("""
def processor(s):
    if s == "q":
        v.cdist(["q"], ["c"], "ratio", None, processor=processor)
    return s
call = lambda: v.cdist(["q"], ["c"], "ratio", None, processor=processor)
""", "returned"),
}


@pytest.mark.parametrize("chain", list(REENTRY_CHAINS))
def test_a_chain_of_reentries_ends_in_recursion_error(chain):
    from reentry_probe import reentry_outcome

    code, expected = REENTRY_CHAINS[chain]
    assert reentry_outcome(code).startswith(expected)
