"""The tokenizer, seen through the terms an index stores and explains."""

import pytest
from hypothesis import given, strategies as st

from shared_unicode import comparable_code_points, is_comparable
from velkarin import BM25Index
from word_characters import plain_tokens


def tokens_of(text, normalize=False):
    # A one-document index over any text: explain returns the query's tokens in order.
    return [row[0] for row in BM25Index(["x"], normalize=normalize).explain(text, 0)]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hello, World!", ["hello", "world"]),
        ("snake_case", ["snake", "case"]),
        ("don't", ["don", "t"]),
        ("x\u00b2 and \u00bd", ["x\u00b2", "and", "\u00bd"]),
        ("\u0130", ["i\u0307"]),
        ("a a a", ["a", "a", "a"]),
        ("", []),
        ("  ,;_ -- ", []),
        ("a\u00a0b\u00a7c", ["a", "b", "c"]),
        ("\u00aaa", ["\u00aaa"]),
        ("\u039f\u0394\u039f\u03a3", ["\u03bf\u03b4\u03bf\u03c2"]),  # final sigma at the end of a run
        ("\u039f\u0394\u039f\u03a3-x", ["\u03bf\u03b4\u03bf\u03c2", "x"]),  # the separator ends the word
        ("\u03a3", ["\u03c3"]),  # a sigma alone is not final
        ("\u03a3\u039f", ["\u03c3\u03bf"]),
        ("\u2167 \u2460", ["\u2177", "\u2460"]),  # Roman numeral (Nl), circled digit (No)
        ("\u6211\u559c\u6b22\u5403\u82f9\u679c\u3002\u6211\u4eec", ["\u6211\u559c\u6b22\u5403\u82f9\u679c", "\u6211\u4eec"]),
    ],
)
def test_plain_mode_table(text, expected):
    assert tokens_of(text) == expected


# Characters on both sides of every bound of the word rule; the last three are Alphabetic without
# being letters (a combining Greek sign, a Devanagari vowel sign, a circled capital).
TEXT_ALPHABET = st.sampled_from(
    list("aZ09 _-.,'!?\t\n")
    + ["\u00a0", "\u00a7", "\u00aa", "\u00b2", "\u00bd", "\u00c9", "\u00df", "\u0130", "\u03a3", "\u03c3", "\u0391",
       "\u0416", "\u2167", "\u2460", "\u6211", "\u3002", "\u00b7", "\u00d7", "\u0301", "\u0345", "\u093f", "\u24b6"]
)


@given(st.lists(TEXT_ALPHABET, max_size=30).map("".join))
def test_plain_mode_matches_reference(text):
    assert tokens_of(text) == plain_tokens(text)


def test_segmenter_splits_chinese_into_several_words():
    sentence = "\u6211\u559c\u6b22\u5403\u82f9\u679c\u3002\u6211\u4eec\u53bb\u5317\u4eac\u5927\u5b66\u3002"
    segmented = tokens_of(sentence, normalize=True)
    assert len(segmented) > 2
    assert "".join(segmented) == sentence.replace("\u3002", "")
    assert len(tokens_of(sentence)) == 2


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Caf\u00e9 NA\u00cfVE", ["cafe", "naive"]),  # Latin: accents removed, case folded
        ("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", ["\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03b1"]),
        ("\u0419\u043e\u0434", ["\u0438\u043e\u0434"]),  # Cyrillic short i loses its breve
        ("\u0939\u093f\u0928\u094d\u0926\u0940", ["\u0939\u093f\u0928\u094d\u0926\u0940"]),  # Devanagari keeps its signs
        ("\uff21\uff22\uff23 \uff11\uff12", ["abc", "12"]),  # NFKC: full-width letters and digits
        ("Hello, World! 42", ["hello", "world", "42"]),
        ("stra\u00dfe", ["strasse"]),  # case folding, not lowercasing
        ("", []),
        (" ... , ", []),
    ],
)
def test_segmenter_mode_table(text, expected):
    assert tokens_of(text, normalize=True) == expected


def test_segmenter_is_used_for_documents_and_queries_alike():
    index = BM25Index(["Caf\u00e9 cr\u00e8me", "tea"], normalize=True)
    assert list(index.get_idf_map()) == ["cafe", "creme", "tea"]
    assert index.get_top_n("CAFE")[0][0] == "Caf\u00e9 cr\u00e8me"
    plain = BM25Index(["Caf\u00e9 cr\u00e8me", "tea"])
    assert plain.get_top_n("CAFE") == []


# --- the plain mode against the Unicode properties themselves -------------------------------------

def test_every_code_point_alone_and_in_a_cased_context():
    # One query over every character of the Unicode version both sides know, each between
    # separators, after a capital letter and before a capital sigma: classification, the full
    # lowercase mapping and the final-sigma context.
    pieces = []
    for ch in comparable_code_points():
        pieces.append(ch)
        pieces.append("A" + ch + "\u03a3")
        pieces.append("\u0391\u03a3" + ch)
    text = "\x00".join(pieces)
    assert tokens_of(text) == plain_tokens(text)


SIGMA_NEIGHBOURS = ["\u03a3", "\u03c3", "\u03c2", "\u0391", "\u00b7", "\u0301", "\u0345", "\u02b0", "\u00ad", "'",
                    ".", "\u0130", "\u1e9e", "\u1f88", "\u01c5", " ", "_", "1", "\u2160", "\U0001d400", "\U00010400"]
CODE_POINT = st.characters(blacklist_categories=("Cs", "Cn")).filter(is_comparable)


@given(st.lists(st.sampled_from(SIGMA_NEIGHBOURS) | CODE_POINT, max_size=40).map("".join))
def test_plain_mode_matches_the_unicode_model(text):
    assert tokens_of(text) == plain_tokens(text)


@pytest.mark.parametrize(
    "text, expected",
    [
        # The tatweel is a letter that is case-ignorable: skipped on both sides of the sigma.
        ("\u0391\u0640\u03a3", ["\u03b1\u0640\u03c2"]),
        ("\u0391\u03a3\u0640", ["\u03b1\u03c2\u0640"]),
        ("\u0391\u03a3\u0640\u0392", ["\u03b1\u03c3\u0640\u03b2"]),
        ("\u0640\u03a3", ["\u0640\u03c3"]),
        ("\u0391\u00ad\u03a3", ["\u03b1", "\u03c3"]),  # a soft hyphen separates: the sigma stands alone
        # Ypogegrammeni is cased but also case-ignorable, so it is skipped: the sigma ends the word.
        ("\u0391\u03a3\u0345", ["\u03b1\u03c2\u0345"]),
        ("\u0391\u03a3\u00b7\u0392", ["\u03b1\u03c2", "\u03b2"]),  # the middle dot separates here
        ("\u00b7\u03a3", ["\u03c3"]),
        ("\U00010400x", ["\U00010428x"]),  # outside the basic plane
        ("\u1f88", ["\u1f80"]),
        ("\u1e9e", ["\u00df"]),
    ],
)
def test_final_sigma_and_special_mappings(text, expected):
    assert tokens_of(text) == expected
