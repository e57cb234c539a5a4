import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velkarin import default_process


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hello, World!", "hello  world"),  # comma and space each become one space; the "!" is trimmed
        ("  ABC  ", "abc"),
        ("a_b-c", "a b c"),
        ("\u00a9", ""),  # not a letter: a space, then trimmed
        ("\u00aa\u00bd", "\u00aa\u00bd"),  # an Alphabetic letter and a number (No) are kept
        (b"Caf\xe9", "caf\u00e9"),  # bytes read as Latin-1
        (b"\xd7", ""),  # the multiplication sign is neither
        ("\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"),  # final sigma at the end of the word
        ("\u03a3\u0391", "\u03c3\u03b1"),  # not final: followed by a letter
        ("\u0130", "i\u0307"),  # full lowercase mapping: one character becomes two
        ("e\u0301", "e"),  # a combining mark is not Alphabetic
        ("\u2167x", "\u2177x"),  # a letter number (Nl) is kept and lowercased
        ("\U0001d7d8", "\U0001d7d8"),  # a digit outside the basic plane
        ("", ""),
        (None, ""),
    ],
)
def test_default_process(text, expected):
    assert default_process(text) == expected


# Words of letters only, whose lowercase form depends on where a word ends (a capital sigma), grows
# (a dotted capital I) or leaves the basic plane; and runs of blanks between them.
WORDS = st.sampled_from(["\u03a3", "\u039f\u03a3", "\u03a3\u0391", "\u0130", "Ab", "\U0001d400", "x" * 70_000])
BLANKS = st.sampled_from([" ", "  ", "\u3000"])


@settings(max_examples=25)
@given(st.lists(st.tuples(WORDS, BLANKS), min_size=1, max_size=12), st.integers(1, 70_000))
def test_texts_longer_than_a_piece_map_as_a_whole(words, filler):
    # A huge text is worked through in pieces; every cut must leave each word's mapping as the
    # whole text gives it. Python's own lowercasing applies the same rules, final sigma included.
    text = "z" * filler + " " + "".join(word + blank for word, blank in words) * 3
    expected = text.lower().replace("\u3000", " ").strip()
    assert default_process(text) == expected


def test_processor_argument_is_never_called():
    def explode(_):
        raise AssertionError("called")

    assert default_process(None, processor=len) == ""
    assert default_process("A", processor=explode) == "a"


def test_result_is_a_new_str_for_a_str_subclass():
    class Text(str):
        pass

    result = default_process(Text("AB"))
    assert type(result) is str and result == "ab"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: default_process(5), TypeError, "'int' object cannot be converted to 'str'"),
        (
            lambda: default_process("a", "b"),
            TypeError,
            "default_process() takes 1 positional arguments but 2 were given",
        ),
        (lambda: default_process(), TypeError, "default_process() missing 1 required positional argument: 's'"),
        (
            lambda: default_process("a", scorer=1),
            TypeError,
            "default_process() got an unexpected keyword argument 'scorer'",
        ),
        (lambda: default_process("a", s="b"), TypeError, "default_process() got multiple values for argument 's'"),
        (lambda: default_process("\ud800"), UnicodeEncodeError, None),
    ],
)
def test_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message
