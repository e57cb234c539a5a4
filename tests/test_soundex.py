import pytest
from hypothesis import given, settings, strategies as st

import velkarin

DIGITS = "01230120022455012623010202"


def soundex_reference(text):
    letters = [c.upper() for c in text if c.isascii() and c.isalpha()]
    if not letters:
        return "0000"
    code = letters[0]
    previous = DIGITS[ord(letters[0]) - ord("A")]
    for letter in letters[1:]:
        if len(code) == 4:
            break
        digit = DIGITS[ord(letter) - ord("A")]
        if digit == "0":
            if letter not in "HW":
                previous = "0"
        elif digit != previous:
            code += digit
            previous = digit
    return code.ljust(4, "0")


@pytest.mark.parametrize(
    "text, code",
    [
        ("Robert", "R163"),
        ("Rupert", "R163"),
        ("Rubin", "R150"),
        ("Ashcraft", "A261"),  # H does not separate S and C
        ("Ashcroft", "A261"),
        ("Tymczak", "T522"),  # Z after C is not written, the vowel before K separates
        ("Pfister", "P236"),  # F shares the first letter's digit
        ("Honeyman", "H555"),  # vowels separate equal digits
        ("Lloyd", "L300"),
        ("Gutierrez", "G362"),
        ("O'Hara", "O600"),
        ("Wu", "W000"),
        ("jackson", "J250"),
        ("JACKSON", "J250"),
        ("b1b", "B000"),  # a digit does not separate equal digits
        ("b b", "B000"),
        ("bhb", "B000"),
        ("bwb", "B000"),
        ("bab", "B100"),
        ("Bob Smith", "B125"),  # the space joins both words into one code
        ("Müller", "M460"),
        ("éclair", "C460"),  # the first ASCII letter leads
        ("", "0000"),
        ("123", "0000"),
        ("éàü", "0000"),
    ],
)
def test_encode(text, code):
    assert velkarin.soundex_encode(text) == code


@pytest.mark.parametrize(
    "s1, s2, similarity",
    [
        ("Robert", "Rubin", 2),
        ("Robert", "Rupert", 4),
        ("", "123", 4),  # two strings without letters agree everywhere
        ("Ashcraft", "Lloyd", 0),
    ],
)
def test_comparisons(s1, s2, similarity):
    assert velkarin.soundex_similarity(s1, s2) == similarity
    assert velkarin.soundex_distance(s1, s2) == 4 - similarity
    assert velkarin.soundex_normalized_similarity(s1, s2) == similarity * 0.25
    assert velkarin.soundex_normalized_distance(s1, s2) == 1.0 - similarity * 0.25


@pytest.mark.parametrize("bad", [None, b"Robert", 5])
@pytest.mark.parametrize(
    "call, name",
    [
        (lambda bad: velkarin.soundex_encode(bad), "s"),
        (lambda bad: velkarin.soundex_distance(bad, "x"), "s1"),
        (lambda bad: velkarin.soundex_similarity("x", bad), "s2"),
        (lambda bad: velkarin.soundex_normalized_distance(bad, "x"), "s1"),
        (lambda bad: velkarin.soundex_normalized_similarity("x", bad), "s2"),
    ],
)
def test_non_str_is_a_type_error_naming_the_argument(call, name, bad):
    with pytest.raises(TypeError, match=rf"^argument '{name}': '{type(bad).__name__}' object"):
        call(bad)


def test_lone_surrogate_raises_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        velkarin.soundex_encode("a\ud800")


def test_str_subclass_is_accepted_and_keywords_work():
    class Name(str):
        pass

    assert velkarin.soundex_encode(s=Name("Robert")) == "R163"
    assert velkarin.soundex_distance(s1="Robert", s2="Rubin") == 2


def test_signatures():
    assert velkarin.soundex_encode.__text_signature__ == "(s)"
    assert velkarin.soundex_distance.__text_signature__ == "(s1, s2)"
    assert velkarin.soundex_encode.__doc__ is None


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="abcdhwyAEHW lmnrstz1'é"))
def test_encode_matches_reference(text):
    assert velkarin.soundex_encode(text) == soundex_reference(text)


@settings(max_examples=150, deadline=None)
@given(st.text(alphabet="bdfhlmrstvaeo"), st.text(alphabet="bdfhlmrstvaeo"))
def test_similarity_matches_reference(s1, s2):
    a, b = soundex_reference(s1), soundex_reference(s2)
    assert velkarin.soundex_similarity(s1, s2) == sum(x == y for x, y in zip(a, b))
