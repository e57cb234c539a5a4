"""The word characters of the plain tokenizer (and of `default_process`), from the Unicode
character properties, and the plain tokens they make."""

import unicodedata

import regex

ALPHABETIC = regex.compile(r"\p{Alphabetic}")

# Letters that became Alphabetic only in a later Unicode version than the library's tables: which
# version the tables follow is the library's choice, so these stay out of whole-range comparisons.
VERSION_DEPENDENT = set(range(0x0363, 0x0370)) | set(range(0x1DD3, 0x1DF5))


def is_word_character(ch):
    """ASCII digits and letters; nothing from U+0080 to U+00A9; from U+00AA on the Alphabetic
    characters (letters, but also combining vowel signs and circled letters) and the numbers
    (Nd, Nl, No)."""
    cp = ord(ch)
    if cp <= 0x7F:
        return "0" <= ch <= "9" or "A" <= ch <= "Z" or "a" <= ch <= "z"
    if cp <= 0xA9:
        return False
    return ALPHABETIC.match(ch) is not None or unicodedata.category(ch) in ("Nd", "Nl", "No")


def plain_tokens(text):
    """Maximal runs of word characters; each run lowercased by itself (str.lower is the full,
    locale-free mapping and looks only at the run for the final sigma)."""
    tokens = []
    start = None
    for i, ch in enumerate(text):
        if is_word_character(ch):
            if start is None:
                start = i
        elif start is not None:
            tokens.append(text[start:i].lower())
            start = None
    if start is not None:
        tokens.append(text[start:].lower())
    return tokens
