"""The eleven fuzz_* functions against plain references written from their rules."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _velkarin as v
import fuzz_reference as ref
import white_space

SETTINGS = settings(max_examples=200, deadline=None)
SCORE_NAMES = list(ref.SCORES)

# Letters that make shared words likely, white space of several kinds (tab, no-break space,
# ideographic space, runs), and letters of two and three UTF-8 bytes.
WORDY = st.lists(
    st.sampled_from(list("aab ") + ["  ", "\t", "\u00a0", "\u3000", "\u2003", "\u0085", "é", "ж", "x"]), max_size=20
).map("".join)
ASCII_WORDY = st.text(st.sampled_from(list("abcab  \t")), max_size=24)
NUMBERS = st.lists(st.integers(0, 4), max_size=12)
# Texts without a word: empty, or white space only, of differing lengths.
BLANK = st.text(st.sampled_from([" ", "\t", "\n", "\u00a0", "\u3000", "\u2028", "\u0085", "\u205f"]), max_size=6)


def as_bytes(s):
    return s.encode("utf-8")


@st.composite
def inputs(draw):
    kind = draw(st.sampled_from(["text", "ascii", "bytes", "list", "mixed", "blank"]))
    if kind == "text":
        return draw(WORDY), draw(WORDY)
    if kind == "ascii":
        return draw(ASCII_WORDY), draw(ASCII_WORDY)
    if kind == "bytes":
        return as_bytes(draw(WORDY)), draw(WORDY)
    if kind == "list":
        return draw(NUMBERS), draw(NUMBERS)
    if kind == "blank":
        return draw(BLANK), draw(st.one_of(BLANK, BLANK.map(as_bytes), ASCII_WORDY))
    return draw(ASCII_WORDY), list(draw(ASCII_WORDY))


def expected_with_cutoff(name, s1, s2, cutoff):
    score = ref.SCORES[name](s1, s2)
    if name == "fuzz_wratio" and score == 100:
        return 100.0  # a perfect ratio ends the weighted ratio before its cutoff rule
    return score if score >= cutoff else 0.0


# --- properties --------------------------------------------------------------------------------


@SETTINGS
@given(inputs(), st.sampled_from(SCORE_NAMES))
def test_scores_match_reference(pair, name):
    s1, s2 = pair
    assert getattr(v, name)(s1, s2) == ref.SCORES[name](s1, s2)


@SETTINGS
@given(inputs(), st.sampled_from(SCORE_NAMES), st.data())
def test_cutoffs_keep_or_zero(pair, name, data):
    s1, s2 = pair
    exact = ref.SCORES[name](s1, s2)
    # The score itself and its neighbours are where a bound goes wrong.
    cutoff = data.draw(
        st.one_of(st.floats(-10, 110), st.sampled_from([exact, math.nextafter(exact, 0), math.nextafter(exact, 200)]))
    )
    assert getattr(v, name)(s1, s2, score_cutoff=cutoff) == expected_with_cutoff(name, s1, s2, cutoff)


def telling_cutoffs(name, s1, s2):
    """Cutoffs where a bound or the cutoff rule goes wrong: the score and its float neighbours, the
    values the weighted ratio derives its components' bounds from, NaN, and far out of range."""
    exact = ref.SCORES[name](s1, s2)
    bases = [exact, exact / 0.95, exact * 0.95, exact / 0.9, exact * 0.9, exact / 0.6, exact * 0.6, 95.0, 100.0]
    near = [y for x in bases for y in (x, math.nextafter(x, -1), math.nextafter(x, 200))]
    return near + [None, math.nan, math.inf, -math.inf, 1e300, -1e300, -0.0, 0.0, 150.0, -5.0]


@SETTINGS
@given(inputs(), st.sampled_from(SCORE_NAMES), st.data())
def test_scores_under_any_cutoff_match_bounded_reference(pair, name, data):
    """Exact values under every kind of cutoff: a NaN cutoff bounds the plain ratio to identical
    inputs, and the cutoffs the weighted ratio derives for its components never lose a result, not
    even one equal to the cutoff."""
    s1, s2 = pair
    cutoff = data.draw(st.one_of(st.sampled_from(telling_cutoffs(name, s1, s2)), st.floats(-10, 110)))
    assert getattr(v, name)(s1, s2, score_cutoff=cutoff) == ref.with_cutoff(name, s1, s2, cutoff)


@SETTINGS
@given(inputs())
def test_partial_ratio_alignment_matches_reference(pair):
    s1, s2 = pair
    expected = ref.partial_alignment(ref.elements(s1), ref.elements(s2))
    got = v.fuzz_partial_ratio_alignment(s1, s2)
    assert (got.score, got.src_start, got.src_end, got.dest_start, got.dest_end) == expected


@settings(max_examples=25, deadline=None)
@given(st.integers(60, 68), st.integers(0, 20), st.randoms(use_true_random=False))
def test_partial_ratio_around_one_word_needles(n, extra, rnd):
    """Needles of 64 bytes take the one-word path, 65 the block path; both equal the window search,
    and so does the same pair as lists (always the general path)."""
    needle = "".join(rnd.choice("abc") for _ in range(n))
    hay = "".join(rnd.choice("abcd") for _ in range(n + extra))
    expected = ref.partial(ref.elements(needle), ref.elements(hay))
    assert v.fuzz_partial_ratio(needle, hay) == expected
    assert v.fuzz_partial_ratio(list(needle), list(hay)) == expected
    assert v.fuzz_partial_ratio(hay.encode(), needle.encode()) == expected
    got = v.fuzz_partial_ratio_alignment(hay, needle)
    assert (got.score, got.src_start, got.src_end, got.dest_start, got.dest_end) == ref.partial_alignment(
        ref.elements(hay), ref.elements(needle)
    )


@settings(max_examples=60, deadline=None)
@given(st.text("abcd", min_size=1, max_size=12), st.text("abcde", min_size=40, max_size=120), st.booleans())
def test_partial_ratio_of_short_needles_in_long_haystacks(needle, hay, as_bytes):
    """Many full windows: those whose letters cannot beat the best are passed over unscanned."""
    expected = ref.partial(ref.elements(needle), ref.elements(hay))
    if as_bytes:
        needle, hay = needle.encode(), hay.encode()
    assert v.fuzz_partial_ratio(needle, hay) == expected
    assert v.fuzz_partial_ratio(hay, needle) == expected
    alignment = v.fuzz_partial_ratio_alignment(needle, hay)
    assert (alignment.score, alignment.src_start, alignment.src_end, alignment.dest_start, alignment.dest_end) == (
        ref.partial_alignment(ref.elements(needle), ref.elements(hay)))


@settings(max_examples=25, deadline=None)
@given(st.integers(60, 68), st.randoms(use_true_random=False))
def test_long_token_texts(n, rnd):
    """Sorted token texts across 64 bytes, with and without non-ASCII letters."""
    words = ["ab", "ba", "abc", "é", "cab"]
    s1 = " ".join(rnd.choice(words) for _ in range(n // 3))
    s2 = " ".join(rnd.choice(words) for _ in range(n // 3 + rnd.randrange(4)))
    for name in ["fuzz_token_sort_ratio", "fuzz_token_set_ratio", "fuzz_token_ratio", "fuzz_wratio",
                 "fuzz_partial_token_ratio"]:
        assert getattr(v, name)(s1, s2) == ref.SCORES[name](s1, s2), name


@pytest.mark.parametrize("seed", [1, 2])
def test_long_texts(seed):
    """Texts of a thousand characters and more, word-heavy, with a short needle in one of them."""
    import random

    rnd = random.Random(seed)
    words = ["ab", "ba", "abc", "é", "cab", "x"]
    gaps = [" ", " ", "\t", "  ", "\u00a0", "\u3000"]
    s1, s2 = ("".join(rnd.choice(words) + rnd.choice(gaps) for _ in range(330)) for _ in range(2))
    needle = s1[500:530]
    assert len(s1) >= 1000 and len(s2) >= 1000
    for name in ["fuzz_ratio", "fuzz_token_sort_ratio", "fuzz_token_set_ratio", "fuzz_token_ratio", "fuzz_wratio"]:
        assert getattr(v, name)(s1, s2) == ref.SCORES[name](s1, s2), name
    for name in ["fuzz_partial_ratio", "fuzz_wratio", "fuzz_partial_token_sort_ratio"]:
        assert getattr(v, name)(needle, s2) == ref.SCORES[name](needle, s2), name
    got = v.fuzz_partial_ratio_alignment(s2, needle)
    assert (got.score, got.src_start, got.src_end, got.dest_start, got.dest_end) == ref.partial_alignment(
        ref.elements(s2), ref.elements(needle)
    )


# --- acceptance and edge cases -----------------------------------------------------------------


class NA:
    def __str__(self):
        return "<NA>"


@pytest.mark.parametrize(
    "name, s1, s2, kwargs, expected",
    [
        ("fuzz_ratio", "abc", "abd", {}, 66.66666666666667),
        ("fuzz_ratio", "", "", {}, 100.0),
        ("fuzz_qratio", "", "", {}, 0.0),
        ("fuzz_qratio", "a", "", {}, 0.0),
        ("fuzz_ratio", "a", "", {}, 0.0),
        ("fuzz_ratio", "café", "cafe", {}, 75.0),
        ("fuzz_ratio", "abc", ["a", "b", "c"], {}, 100.0),
        ("fuzz_ratio", "abc", b"abc", {}, 100.0),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": 70}, 0.0),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": -5}, 66.66666666666667),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": 150}, 0.0),
        ("fuzz_ratio", "abc", "abc", {"score_cutoff": 150}, 0.0),
        ("fuzz_ratio", "abc", "abc", {"score_cutoff": math.nan}, 100.0),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": math.nan}, 0.0),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": True}, 66.66666666666667),
        ("fuzz_ratio", "abc", "abd", {"score_cutoff": -1}, 66.66666666666667),
        ("fuzz_token_sort_ratio", "new york", "york new", {}, 100.0),
        ("fuzz_token_sort_ratio", "york new", "  new   york ", {}, 100.0),
        ("fuzz_token_sort_ratio", "new\tyork", "york\u00a0new", {}, 100.0),
        ("fuzz_token_sort_ratio", "a a b", "a b", {}, 75.0),
        ("fuzz_token_set_ratio", "new york city", "york new", {}, 100.0),
        ("fuzz_token_set_ratio", "a a b", "a b", {}, 100.0),
        ("fuzz_token_set_ratio", "", " ", {}, 0.0),
        ("fuzz_token_sort_ratio", "", " ", {}, 100.0),
        ("fuzz_token_ratio", "", " ", {}, 100.0),
        ("fuzz_token_set_ratio", "abc", " ", {}, 0.0),
        ("fuzz_token_set_ratio", [1, 2], [3], {}, 0.0),
        ("fuzz_token_sort_ratio", [1, 2], [3], {}, 100.0),
        ("fuzz_token_ratio", [1, 2], [3], {}, 100.0),
        ("fuzz_partial_ratio", "abcd", "xxabcdxx", {}, 100.0),
        ("fuzz_partial_ratio", "abcd", "cdxxxxxx", {}, 66.66666666666667),
        ("fuzz_partial_ratio", list("abcd"), list("cdxxxxxx"), {}, 66.66666666666667),
        ("fuzz_partial_ratio", "bba", "bca", {}, 80.0),
        ("fuzz_partial_ratio", "", "", {}, 100.0),
        ("fuzz_partial_ratio", "", "", {"score_cutoff": 101}, 0.0),
        ("fuzz_partial_ratio", "", "a", {}, 0.0),
        ("fuzz_partial_token_set_ratio", "a b", "b c", {}, 100.0),
        ("fuzz_partial_token_ratio", "a b", "b c", {}, 100.0),
        ("fuzz_partial_token_set_ratio", "", " ", {}, 0.0),
        ("fuzz_partial_token_sort_ratio", "", " ", {}, 100.0),
        ("fuzz_partial_token_ratio", "", " ", {}, 100.0),
        ("fuzz_partial_token_sort_ratio", "ab", "", {}, 0.0),
        ("fuzz_partial_token_set_ratio", "ab", "", {}, 0.0),
        ("fuzz_partial_token_ratio", "ab", "", {}, 0.0),
        ("fuzz_wratio", "new york", "new york city", {}, 90.0),
        ("fuzz_wratio", "new york", "york", {}, 90.0),
        ("fuzz_wratio", "new york", "york new", {}, 95.0),
        ("fuzz_wratio", "new york", "york new", {"score_cutoff": 96}, 0.0),
        ("fuzz_wratio", "", "", {}, 0.0),
        ("fuzz_wratio", "", "abc", {}, 0.0),
        ("fuzz_wratio", "abc", "abc", {"score_cutoff": 150}, 100.0),
        ("fuzz_wratio", "  ", "\t", {}, 0.0),  # no words: the partial token component is 0, not 100
        # Texts without words are no generic sequences: two empty sorted texts tie in the token
        # branch, while the partial branch's token component gives 0 when neither side has a word.
        ("fuzz_wratio", " ", "\t", {}, 95.0),
        ("fuzz_wratio", b"  ", "\u3000", {}, 0.0),
        ("fuzz_wratio", "\u00a0\u00a0\u00a0", "\t\t", {}, 0.0),
        ("fuzz_wratio", "a  ", "\t", {}, 0.0),
        # The length ratio picks the branch and the scale: 1.5 is partial, 8 scales by 0.9, 9 by 0.6.
        ("fuzz_wratio", "abc", "ab", {}, 90.0),
        ("fuzz_wratio", "abcdefgh", "a", {}, 90.0),
        ("fuzz_wratio", "abcdefghi", "a", {}, 60.0),
        ("fuzz_wratio", "ab", "abcdefghijklmnop", {}, 90.0),
        ("fuzz_wratio", "ab", "abcdefghijklmnopq", {}, 60.0),
        # A NaN cutoff bounds the plain ratio to identical inputs; the token component then decides.
        ("fuzz_wratio", "abc", "abd", {"score_cutoff": math.nan}, 0.95 * ref.ratio_text("abc", "abd")),
        ("fuzz_wratio", "abc", "abc", {"score_cutoff": math.nan}, 100.0),
        # A bytearray is a generic sequence: no words, only the ratio.
        ("fuzz_wratio", b"ab c", bytearray(b"c ab"), {}, 50.0),
        ("fuzz_wratio", "ab c", "c ab", {}, 95.0),
        # Token order is bytewise: upper case first, a prefix first, U+00E9 after every ASCII letter.
        ("fuzz_token_sort_ratio", "b A a", "Aab", {}, 75.0),
        ("fuzz_token_sort_ratio", "ab a", "aab", {}, 85.71428571428572),
        ("fuzz_token_sort_ratio", "\u00e9 z", "z\u00e9", {}, 80.0),
    ],
)
def test_cases(name, s1, s2, kwargs, expected):
    result = getattr(v, name)(s1, s2, **kwargs)
    assert type(result) is float
    assert result == expected


@pytest.mark.parametrize(
    "s1, s2, expected",
    [
        ("bba", "bca", (80.0, 1, 3, 0, 3)),
        ("abcd", "cdxxxxxx", (66.66666666666667, 0, 4, 0, 2)),
        ("", "", (100.0, 0, 0, 0, 0)),
        ("", "ab", (0.0, 0, 0, 0, 0)),
        ("ab", "xyz", (0.0, 0, 2, 0, 0)),  # nothing shared: the empty window at 0
        ("xxabcdxx", "abcd", (100.0, 2, 6, 0, 4)),
    ],
)
def test_partial_ratio_alignment_cases(s1, s2, expected):
    a = v.fuzz_partial_ratio_alignment(s1, s2)
    assert isinstance(a, v.ScoreAlignment)
    assert (a.score, a.src_start, a.src_end, a.dest_start, a.dest_end) == expected


WHITE_SPACE = [chr(c) for c in sorted(white_space.WHITE_SPACE)]
# Characters that split words elsewhere (str.split, isspace) or look blank, but are no White_Space,
# and letters whose UTF-8 form shares bytes with a white-space character.
NOT_WHITE_SPACE = ["\x1c", "\x1f", "\u200b", "\u180e", "\u2060", "\ufeff", "\u200c", "\u2027", "\u202a",
                   "\u205e", "\u3001", "\u1681", "\u00a1", "\u0145", "\u0160", "\u2080"]


@pytest.mark.parametrize("space", WHITE_SPACE)
def test_every_white_space_character_separates_words(space):
    assert len(WHITE_SPACE) == 25
    assert v.fuzz_token_sort_ratio(f"b{space}a{space}{space}", "a b") == 100.0
    assert v.fuzz_token_set_ratio(f"{space}b{space}a", "a b") == 100.0
    assert v.fuzz_partial_token_set_ratio(space * 3, space) == 0.0


@pytest.mark.parametrize("letter", NOT_WHITE_SPACE)
def test_other_characters_stay_inside_words(letter):
    s1, s2 = f"b{letter}a", f"a{letter}b"
    assert v.fuzz_token_sort_ratio(s1, s2) == ref.ratio_text(s1, s2) < 100.0
    assert v.fuzz_token_set_ratio(s1, s2) == ref.ratio_text(s1, s2)


def test_partial_ratio_alignment_cutoff_and_missing():
    assert v.fuzz_partial_ratio_alignment("bba", "bca", score_cutoff=81) is None
    assert v.fuzz_partial_ratio_alignment("bba", "bca", score_cutoff=80).score == 80.0
    assert v.fuzz_partial_ratio_alignment("bba", "bca", score_cutoff=math.nan).score == 80.0
    assert v.fuzz_partial_ratio_alignment(None, "a", processor=5) is None
    assert v.fuzz_partial_ratio_alignment("a", math.nan) is None


# --- mended faults -----------------------------------------------------------------------------


@pytest.mark.parametrize("name", ["fuzz_ratio", "fuzz_qratio"])
@pytest.mark.parametrize(
    "s1, s2",
    [("abc", "abd"), ("ab", "abcd"), ("a" * 7, "a" * 6 + "b"), ("abcdefghij", "abcdefghiz"), ("x" * 97, "x" * 96 + "y")],
)
def test_score_equal_to_cutoff_is_kept(name, s1, s2):
    """The float form of the bound can fall one below the distance at the cutoff."""
    score = getattr(v, name)(s1, s2)
    assert getattr(v, name)(s1, s2, score_cutoff=score) == score
    assert getattr(v, name)(s1, s2, score_cutoff=math.nextafter(score, 200)) == 0.0


def test_weighted_ratio_equal_to_its_cutoff_is_kept():
    """Its components' cutoffs are derived by dividing by the weights; their rounding must not
    drop a component that reaches the cutoff exactly."""
    s1 = "a\tжc\xa0ca\u3000 \u3000\u3000ca\t  \u3000жa  \xa0c\u3000a  cb\u3000a\xa0"
    s2 = "жac\tcжbaé\xa0\t\tb b\xa0\u3000"
    score = v.fuzz_wratio(s1, s2)
    assert score == ref.wratio(s1, s2) == 66.50000000000001
    assert v.fuzz_wratio(s1, s2, score_cutoff=score) == score
    assert v.extract(s1, [s2], "wratio", None, score_cutoff=score) == [(s2, score, 0)]


@pytest.mark.parametrize("cutoff", [-1e300, -math.inf, 1e300, math.inf, -0.0])
@pytest.mark.parametrize("name", SCORE_NAMES)
def test_cutoffs_far_out_of_range(name, cutoff):
    """Bounds from huge cutoffs saturate instead of overflowing."""
    exact = ref.SCORES[name]("abcd", "abxd")
    assert getattr(v, name)("abcd", "abxd", score_cutoff=cutoff) == expected_with_cutoff(name, "abcd", "abxd", cutoff)
    assert exact > 0


@pytest.mark.parametrize("name", [n for n in SCORE_NAMES if n not in ("fuzz_ratio", "fuzz_qratio", "fuzz_wratio")])
def test_nan_cutoff_never_zeroes(name):
    assert getattr(v, name)("ab cd", "cd ax", score_cutoff=math.nan) == ref.SCORES[name]("ab cd", "cd ax")


@pytest.mark.parametrize(
    "s1, s2, expected",
    [
        ([1, 2, 3], [4, 5, 6], 0.0),  # the token components would have said 95
        ([1, 2, 3, 4], [1, 2, 3, 9], 75.0),
        ([1, 2], [7, 1, 2, 8], 0.9 * 100),  # partial ratio only
        ("abc", ["x", "y", "z"], 0.0),
        ("a b", [ord("b"), ord(" "), ord("a")], ref.ratio(ref.elements("a b"), ref.elements("b a"))),
    ],
)
def test_wratio_of_generic_sequences_uses_no_words(s1, s2, expected):
    assert v.fuzz_wratio(s1, s2) == expected


# --- the frame: missing inputs, processors, arguments ------------------------------------------


@pytest.mark.parametrize("missing", [None, math.nan, NA(), "<NA>"])
@pytest.mark.parametrize("name", SCORE_NAMES)
def test_missing_inputs_score_zero_without_calling_the_processor(name, missing):
    def processor(_):
        raise AssertionError("called")

    assert getattr(v, name)(missing, "abc", processor=processor) == 0.0
    assert getattr(v, name)("abc", missing, processor=processor) == 0.0


def test_processor_runs_once_per_input_and_stops_at_the_first_error():
    seen = []

    def record(s):
        seen.append(s)
        return s + "!"

    assert v.fuzz_ratio("ab", "ab", processor=record) == 100.0
    assert seen == ["ab", "ab"]

    calls = []

    def failing(s):
        calls.append(s)
        raise KeyError(s)

    with pytest.raises(KeyError):
        v.fuzz_wratio("a", "b", processor=failing)
    assert calls == ["a"]


@pytest.mark.parametrize("name", SCORE_NAMES + ["fuzz_partial_ratio_alignment"])
def test_argument_errors(name):
    f = getattr(v, name)
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        f("a", "b", score_cutoff="x")
    with pytest.raises(TypeError, match="^argument 'score_cutoff': "):
        f(None, "b", score_cutoff="x")  # converted before the missing test
    with pytest.raises(TypeError):
        f("a", "abc", processor=5)
    with pytest.raises(TypeError, match=r"takes from 2 to 2 positional arguments|takes 2 positional arguments"):
        f("a", "b", "c")
    messages = [
        (lambda: f("a", "b", None), f"{name}() takes 2 positional arguments but 3 were given"),
        (lambda: f("a"), f"{name}() missing 1 required positional argument: 's2'"),
        (lambda: f(), f"{name}() missing 2 required positional arguments: 's1' and 's2'"),
        (lambda: f("a", "b", cutoff=1), f"{name}() got an unexpected keyword argument 'cutoff'"),
        (lambda: f("a", s1="b"), f"{name}() got multiple values for argument 's1'"),
    ]
    for call, message in messages:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message
    with pytest.raises(TypeError, match="expected str, bytes, or sequence"):
        f("a", 5)
    assert f(s1="abc", s2="abc") is not None
    assert f.__text_signature__ == "(s1, s2, *, processor=None, score_cutoff=None)"
    assert f.__doc__ is None


def test_overflowing_int_cutoff_passes_unchanged():
    with pytest.raises(OverflowError):
        v.fuzz_ratio("a", "b", score_cutoff=10**400)


def test_invalid_utf8_bytes_read_with_replacement():
    assert v.fuzz_token_sort_ratio(b"b \xff a", "a b \ufffd") == 100.0


# One U+FFFD per maximal ill-formed part, as bytes.decode("utf-8", "replace"): a cut-short sequence
# is one replacement, a byte that can start nothing is one each.
@pytest.mark.parametrize(
    "raw, text",
    [
        (b"\xe2\x82 x", "\ufffd x"),  # three-byte sequence cut after two bytes
        (b"\xf0\x9f\x98 x", "\ufffd x"),  # four-byte sequence cut after three
        (b"x\xe2\x82", "x\ufffd"),  # cut short by the end of the input
        (b"\xe2\x82\xe2\x82\xac", "\ufffd\u20ac"),  # a cut sequence, then a whole one
        (b"\xc0\xaf", "\ufffd\ufffd"),  # an overlong lead starts nothing
        (b"\xed\xa0\x80", "\ufffd\ufffd\ufffd"),  # a surrogate's lead takes no second byte above 0x9F
        (b"\xf4\x90\x80\x80", "\ufffd" * 4),  # above U+10FFFF
        (b"\x80\xbf", "\ufffd\ufffd"),  # lone continuation bytes
    ],
)
@pytest.mark.parametrize("score", [v.fuzz_token_sort_ratio, v.fuzz_token_set_ratio])
def test_invalid_utf8_bytes_replaced_per_maximal_part(raw, text, score):
    assert raw.decode("utf-8", "replace") == text
    assert score(raw, text) == 100.0
    assert score(raw, text + "\ufffd") < 100.0
