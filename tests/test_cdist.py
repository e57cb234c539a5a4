"""cdist: the score matrix of many queries against many choices."""

import itertools
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
import fuzz_reference as ref
from lock_probe import another_thread_runs_during

SETTINGS = settings(max_examples=100, deadline=None)
KINDS = list(ref.NATIVE_SCORES)

TEXT = st.lists(st.sampled_from(list("ab c") + ["é", "\t"]), max_size=10).map("".join)
ASCII = st.lists(st.sampled_from(list("abc ")), max_size=10).map("".join)
ELEMENT = st.one_of(ASCII, TEXT, ASCII.map(str.encode), st.none(), st.integers(0, 3))


def cell(query, choice, kind, cutoff):
    if not isinstance(query, (str, bytes)) or not isinstance(choice, (str, bytes)):
        return 0.0
    score = ref.NATIVE_SCORES[kind](query, choice)
    return 0.0 if cutoff is not None and not score >= cutoff else score


def reference(queries, choices, kind, cutoff=None):
    flat = [cell(q, c, kind, cutoff) for q in queries for c in choices]
    return flat, len(queries), len(choices)


@SETTINGS
@given(st.lists(ELEMENT, max_size=6), st.lists(ELEMENT, max_size=6), st.sampled_from(KINDS),
       st.one_of(st.none(), st.floats(-5, 105), st.sampled_from([96.0, 100.0])))
def test_matrix_matches_reference(queries, choices, kind, cutoff):
    assert v.cdist(queries, choices, kind, None, score_cutoff=cutoff) == reference(queries, choices, kind, cutoff)


@settings(max_examples=10, deadline=None)
@given(st.lists(st.one_of(ASCII, TEXT), min_size=30, max_size=40), st.sampled_from(KINDS))
def test_parallel_matrix_matches_reference(words, kind):
    """30 x 40 and more cells run on the thread pool."""
    queries, choices = words[:30], words
    assert v.cdist(queries, choices, kind, None) == reference(queries, choices, kind)


@pytest.mark.parametrize("shape", [(27, 37), (25, 40)])  # 999 cells: calling thread; 1,000: the pool
def test_both_sides_of_the_pool_threshold(shape):
    nq, nc = shape
    queries = [f"{'ab' * (i % 4)} c{i % 5}" for i in range(nq)]
    choices = [f"c{j % 3} {'ba' * (j % 5)}" for j in range(nc)]
    for kind in ["ratio", "wratio", "token_set_ratio"]:
        f = getattr(v, "fuzz_" + kind)
        flat, rows, columns = v.cdist(queries, choices, kind, None)
        assert (rows, columns) == shape
        assert flat == [f(q, c) for q in queries for c in choices]


@pytest.mark.parametrize(
    "queries, choices, name, kwargs, expected",
    [
        ([], ["a"], "ratio", {}, ([], 0, 1)),
        (["a"], [], "ratio", {}, ([], 1, 0)),
        ("ab", ["a"], "ratio", {}, ([100.0, 0.0], 2, 1)),
        (["a"], {"a": 1, "b": 2}, "ratio", {}, ([100.0, 0.0], 1, 2)),
        ([""], [""], "ratio", {}, ([100.0], 1, 1)),
        ([""], [""], "qratio", {}, ([100.0], 1, 1)),
        ([""], [""], "partial_ratio", {}, ([0.0], 1, 1)),
        ([b"\xe9t\xe9"], [b"\xe9t\xe9"], "ratio", {}, ([100.0], 1, 1)),
        (["abc"], ["abc", "abd"], "levenshtein", {}, ([0.0, 0.0], 1, 2)),
        (["abc"], ["abc", "abd"], "ratio", {"score_cutoff": math.nan}, ([0.0, 0.0], 1, 2)),
        (["abc"], ["abc", "abd"], "ratio", {"score_cutoff": 101}, ([0.0, 0.0], 1, 2)),
        (["abc"], ["abd"], "ratio", {"score_cutoff": 0}, ([66.66666666666667], 1, 1)),
        (["abc"], ["abd"], "ratio", {"score_cutoff": 66.66666666666667}, ([66.66666666666667], 1, 1)),
        ([None], [None], "ratio", {"processor": lambda s: ""}, ([100.0], 1, 1)),
    ],
)
def test_cases(queries, choices, name, kwargs, expected):
    assert v.cdist(queries, choices, name, None, **kwargs) == expected


def test_fuzz_prefix_is_optional():
    queries, choices = ["new york", "abc"], ["york new", "abd", ""]
    assert v.cdist(queries, choices, "fuzz_wratio", None) == v.cdist(queries, choices, "wratio", None)


def test_generators_are_consumed_once():
    queries = (s for s in ["a", "b"])
    assert v.cdist(queries, ["a"], "ratio", None) == ([100.0, 0.0], 2, 1)
    assert v.cdist(queries, ["a"], "ratio", None) == ([], 0, 1)


# --- mended faults -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "query, choice, name, cutoff, expected",
    [
        ("a b c d", "a b c d d", "token_set_ratio", 96, 100.0),  # the histogram says nothing of word sets
        ("abcd", "abcde", "partial_ratio", 96, 100.0),
        ("new york", "york new", "token_sort_ratio", 96, 100.0),
        ("abcd", "abce", "wratio", 96, 0.0),  # the weighted ratio may still be rejected by it
    ],
)
def test_histogram_rejection_only_for_the_weighted_ratio(query, choice, name, cutoff, expected):
    assert v.cdist([query], [choice], name, None, score_cutoff=cutoff) == ([expected], 1, 1)
    extracted = v.extract(query, [choice], name, None, score_cutoff=cutoff)
    assert extracted == ([(choice, expected, 0)] if expected else [])


@pytest.mark.parametrize("kind", KINDS)
def test_non_ascii_text_is_scored(kind):
    f = getattr(v, "fuzz_" + kind)
    assert v.cdist(["café"], ["café", "cafe"], kind, None)[0] == [ref.NATIVE_SCORES[kind]("café", c) for c in ["café", "cafe"]]
    assert v.cdist(["cafe"], ["café"], kind, None)[0] == [ref.NATIVE_SCORES[kind]("cafe", "café")]
    assert v.cdist(["café"], ["café"], "ratio", None) == ([100.0], 1, 1)
    assert f("café", "cafe") == ref.SCORES["fuzz_" + kind]("café", "cafe")


def test_elements_are_never_iterated_to_classify_them():
    assert v.cdist(["a"], [itertools.count(), ["a"]], "ratio", None) == ([0.0, 0.0], 1, 2)
    assert v.cdist([itertools.count()], ["a"], "ratio", None) == ([0.0], 1, 1)


def test_processor_errors():
    def failing_on_b(s):
        if s == "b":
            raise ValueError(s)
        return s

    assert v.cdist(["a", "b"], ["a", "b"], "ratio", None, processor=failing_on_b) == ([100.0, 0.0, 0.0, 0.0], 2, 2)

    def interrupting(s):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        v.cdist(["a"], ["a"], "ratio", None, processor=interrupting)

    def exiting(s):
        raise SystemExit(3)

    with pytest.raises(SystemExit):
        v.cdist(["a"], ["a"], "ratio", None, processor=exiting)


def test_scorer_object_is_never_called():
    def explode(*args, **kwargs):
        raise AssertionError("called")

    assert v.cdist(["a"], ["a"], "ratio", explode) == ([100.0], 1, 1)
    assert v.cdist(["a"], ["a"], "custom", explode) == ([0.0], 1, 1)


def test_one_word_and_block_queries():
    for n in (64, 65):
        q = ("abcd" * 20)[:n]
        c = ("abdc" * 20)[:n]
        flat, _, _ = v.cdist([q], [c, q], "ratio", None, score_cutoff=50)
        assert flat == [v.fuzz_ratio(q, c) if v.fuzz_ratio(q, c) >= 50 else 0.0, 100.0]


# --- arguments ---------------------------------------------------------------------------------


def test_argument_errors():
    with pytest.raises(TypeError, match="^argument 'scorer_name': "):
        v.cdist(["a"], ["a"], None, None)
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        v.cdist(["a"], ["a"], "ratio", None, score_cutoff="x")
    with pytest.raises(TypeError, match=r"^cdist\(\) missing 1 required positional argument: '_scorer_obj'$"):
        v.cdist(["a"], ["a"], "ratio")
    with pytest.raises(TypeError):
        v.cdist(5, ["a"], "ratio", None)

    def failing():
        yield "a"
        raise KeyError("x")

    seen = []

    def choices():
        seen.append(1)
        yield "a"

    with pytest.raises(KeyError):
        v.cdist(failing(), choices(), "ratio", None)
    assert seen == []
    assert v.cdist(queries=["a"], choices=["a"], scorer_name="ratio", _scorer_obj=None) == ([100.0], 1, 1)
    assert v.cdist.__text_signature__ == "(queries, choices, scorer_name, _scorer_obj, processor=None, score_cutoff=None)"
    assert v.cdist.__doc__.startswith("Compute a full N\u00d7M score matrix between two lists of strings.")


@pytest.mark.parametrize(
    "texts",
    [
        pytest.param(["new york city hall " * 20 + str(i) for i in range(500)], id="on the pool"),
        # Below the pool's threshold the calling thread scores, still without the lock.
        pytest.param(["new york city hall " * 400 + str(i) for i in range(31)], id="on the calling thread"),
    ],
)
def test_the_lock_is_free_while_the_matrix_is_scored(texts):
    assert another_thread_runs_during(lambda: v.cdist(texts, texts, "wratio", None))


# --- the whole matrix against one plain description, with the library's own per-pair scores ----

BUILT_IN = ["ratio", "qratio", "wratio", "partial_ratio", "token_sort_ratio", "partial_token_sort_ratio",
            "token_set_ratio", "partial_token_set_ratio", "token_ratio", "partial_token_ratio"]


class Text(str):
    pass


class Raw(bytes):
    pass


def kind_named(name):
    bare = name[5:] if name.startswith("fuzz_") else name
    return bare if bare in BUILT_IN else None


def usable(element):
    """A text the matrix scores: bytes, or a str with a UTF-8 form; everything else is missing."""
    if isinstance(element, bytes):
        return True
    if not isinstance(element, str):
        return False
    try:
        element.encode()
    except UnicodeEncodeError:
        return False
    return True


def processed(processor, element):
    if processor is None:
        return element
    try:
        return processor(element)
    except Exception:  # an ordinary failure makes the element missing
        return None


def plain_cell(kind, query, choice, cutoff):
    if kind is None or not usable(query) or not usable(choice):
        return 0.0
    if kind == "partial_ratio" and (len(query) == 0 or len(choice) == 0):
        score = 0.0
    else:
        score = getattr(v, "fuzz_" + ("ratio" if kind == "qratio" else kind))(query, choice, score_cutoff=cutoff)
    return 0.0 if cutoff is not None and not score >= cutoff else score


def matrix_reference(queries, choices, name, processor=None, cutoff=None):
    kind = kind_named(name)
    queries = [processed(processor, q) for q in queries]
    choices = [processed(processor, c) for c in choices]
    return [plain_cell(kind, q, c, cutoff) for q in queries for c in choices], len(queries), len(choices)


ANY_ELEMENT = st.one_of(
    ASCII, TEXT, st.lists(st.sampled_from(list("ab ") + ["語", "ß"]), max_size=6).map("".join), ASCII.map(Text),
    st.binary(max_size=6), ASCII.map(lambda s: Raw(s.encode())), st.none(), st.just("\ud800"), st.integers(0, 3),
    st.just(["a"]),
)
NAME = st.one_of(st.sampled_from(BUILT_IN), st.sampled_from(BUILT_IN).map(lambda n: "fuzz_" + n),
                 st.sampled_from(["levenshtein", "Ratio", "", "fuzz_"]))
CUTOFF = st.one_of(st.none(), st.sampled_from([0, 0.0, 50.0, 95.0, 96.0, 100.0, 100.5, -3.0, math.nan]),
                   st.floats(0, 100))


def upper_or_fail(element):
    if element == "c":
        raise ValueError("refused")
    if element == b"c":
        raise LookupError("refused")
    return element.upper() if isinstance(element, (str, bytes)) else element


@settings(max_examples=800, deadline=None)
@given(st.lists(ANY_ELEMENT, max_size=7), st.lists(ANY_ELEMENT, max_size=7), NAME, CUTOFF,
       st.sampled_from([None, upper_or_fail, lambda e: "" if e is None else e]),
       st.sampled_from(["list", "tuple", "generator", "dict"]))
def test_matrix_matches_the_plain_description(queries, choices, name, cutoff, processor, container):
    def make(items):
        if container == "tuple":
            return tuple(items)
        if container == "generator":
            return (item for item in items)
        if container == "dict":
            return dict.fromkeys(item for item in items if not isinstance(item, list))
        return list(items)

    if container == "dict":  # the keys are the elements
        expected = matrix_reference(list(make(queries)), list(make(choices)), name, processor, cutoff)
    else:
        expected = matrix_reference(queries, choices, name, processor, cutoff)
    got = v.cdist(make(queries), make(choices), name, None, processor=processor, score_cutoff=cutoff)
    assert got == expected


@pytest.mark.parametrize("shape", [(27, 37), (37, 27), (25, 40), (1, 999), (1, 1000), (1000, 1)])
@pytest.mark.parametrize("name", ["ratio", "wratio", "token_set_ratio", "partial_token_ratio"])
def test_matrices_on_both_sides_of_the_pool_threshold(shape, name):
    pool = ["abc", "a bc", "cba", "", "xyz", "abé", b"abc", b"ab\xff", None, Text("abc"), "c b a", "abcabc"]
    nq, nc = shape
    queries = [pool[(3 * i) % len(pool)] for i in range(nq)]
    choices = [pool[(5 * j + 1) % len(pool)] for j in range(nc)]
    for cutoff in (None, 60.0):
        expected = matrix_reference(queries, choices, name, None, cutoff)
        assert v.cdist(queries, choices, name, None, score_cutoff=cutoff) == expected


def distinct_texts(count, salt):
    """Texts of several lengths, widths and types, so that neighbouring cells differ."""
    words = ["ab", "c", "abc d", "é", "ba ab", "", "xyz", "ab c ab"]
    out = []
    for i in range(count):
        text = " ".join(words[(i * salt + k) % len(words)] for k in range(i % 4 + 1))
        out.append(None if i % 29 == 5 else text.encode() if i % 11 == 3 and text.isascii() else text)
    return out


def sequential_matrix(queries, choices, name):
    """The matrix from calls of fewer cells than the pool threshold: one row, or one column, at a time."""
    if len(choices) < 1000:
        rows = [v.cdist([q], choices, name, None)[0] for q in queries]
        return [x for row in rows for x in row]
    columns = [v.cdist(queries, [c], name, None)[0] for c in choices]
    return [columns[j][i] for i in range(len(queries)) for j in range(len(choices))]


# With parts of at most 2,048 cells: one part, two, a fewest of three rounded up to four, parts
# inside a long row, eight of 1,250 and sixteen of unequal lengths.
@pytest.mark.parametrize("shape", [(2, 1024), (3, 683), (17, 241), (7, 1171), (100, 100), (131, 127)])
@pytest.mark.parametrize("name", ["ratio", "wratio"])
def test_pool_parts_give_every_cell_its_one_row_score(shape, name):
    nq, nc = shape
    queries, choices = distinct_texts(nq, 3), distinct_texts(nc, 5)
    flat, rows, columns = v.cdist(queries, choices, name, None)
    assert (rows, columns) == shape
    assert [x.hex() for x in flat] == [x.hex() for x in sequential_matrix(queries, choices, name)]


MIXED_LENGTHS = st.one_of(st.text(alphabet="ab c", max_size=8), st.text(alphabet="ab c", max_size=8).map(str.encode),
                          st.text(alphabet="abc d", min_size=60, max_size=300),
                          st.text(alphabet="abé d", min_size=60, max_size=90), st.none())


@settings(max_examples=60, deadline=None)
@given(st.lists(st.text(alphabet="ab c", max_size=14), min_size=1, max_size=4), st.lists(MIXED_LENGTHS, max_size=40),
       st.sampled_from(BUILT_IN), st.data())
def test_choices_refused_by_their_lengths_score_as_the_pair_functions(queries, choices, kind, data):
    """The ratio kinds and the weighted ratio refuse a cell whose lengths keep it below the cutoff
    before scoring it; with the cutoff on one of the matrix's own scores and on both sides of the
    pool's threshold (queries repeated), every cell is the pair function's."""
    queries = queries * data.draw(st.sampled_from([1, 30]), label="repeat")
    uncut = [plain_cell(kind, q, c, None) for q in queries[:4] for c in choices]
    cutoff = data.draw(st.one_of(st.sampled_from(sorted(set(uncut))) if uncut else st.none(),
                                 st.sampled_from([0.0, 60.0, 95.0])), label="cutoff")
    flat, nq, nc = v.cdist(queries, choices, kind, None, score_cutoff=cutoff)
    expected, _, _ = matrix_reference(queries, choices, kind, cutoff=cutoff)
    assert (nq, nc) == (len(queries), len(choices))
    assert [x.hex() for x in flat] == [x.hex() for x in expected]
