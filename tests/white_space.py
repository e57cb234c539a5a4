"""The characters with the Unicode property White_Space, which separate the words of the fuzzy
token scores (str.split and str.isspace take a different set)."""

WHITE_SPACE = frozenset(range(0x09, 0x0E)) | frozenset(range(0x2000, 0x200B)) | {
    0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
}
