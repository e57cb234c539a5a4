"""Plain-Python fuzzy scores written from their rules: LCS by dynamic programming, windows tried
one by one, words split on the White_Space characters. Shared by the fuzz and batch tests."""

import math

from lcs_table import lcs_length
from ranking_order import sort_by_rank
from white_space import WHITE_SPACE


def elements(obj):
    """What a score compares: code points of a str, bytes of a bytes object, and for any other
    iterable one-character strings as code points, unsigned 64-bit ints as themselves, the rest as
    their hash."""
    if isinstance(obj, str):
        return [ord(c) for c in obj]
    if isinstance(obj, bytes):
        return list(obj)
    out = []
    for item in obj:
        if isinstance(item, str) and len(item) == 1:
            out.append(ord(item))
        elif isinstance(item, int) and 0 <= item < 2**64:
            out.append(item)
        else:
            out.append(hash(item) % 2**64)
    return out


def is_generic(obj):
    return not isinstance(obj, (str, bytes))


def text(obj):
    """The text the word-based scores read: a str itself, bytes as UTF-8, nothing for the rest."""
    if isinstance(obj, str):
        return obj
    if isinstance(obj, bytes):
        return obj.decode("utf-8", "replace")
    return ""


def ratio(a, b):
    """100 x (1 - indel distance / (n + m)) of two element lists; 100 for two empty ones."""
    total = len(a) + len(b)
    if total == 0:
        return 100.0
    return 100 * (1 - (total - 2 * lcs_length(a, b)) / total)


def ratio_text(s, t):
    return ratio([ord(c) for c in s], [ord(c) for c in t])


def tokens(s):
    out, current = [], []
    for c in s:
        if ord(c) in WHITE_SPACE:
            if current:
                out.append("".join(current))
            current = []
        else:
            current.append(c)
    if current:
        out.append("".join(current))
    return out


def token_key(token):
    return token.encode("utf-8")


def sorted_text(s):
    return " ".join(sorted(tokens(s), key=token_key))


def unique_sorted(s):
    return sorted(set(tokens(s)), key=token_key)


def split(s, t):
    a, b = set(tokens(s)), set(tokens(t))
    key = token_key
    return sorted(a & b, key=key), sorted(a - b, key=key), sorted(b - a, key=key)


def join_sect(sect_text, rest):
    if not rest:
        return sect_text
    if not sect_text:
        return " ".join(rest)
    return sect_text + " " + " ".join(rest)


def first_greater(values):
    best = values[0]
    for v in values[1:]:
        if v > best:
            best = v
    return best


def token_set_components(s, t):
    sect, ab_only, ba_only = split(s, t)
    sect_text = " ".join(sect)
    ab, ba = join_sect(sect_text, ab_only), join_sect(sect_text, ba_only)
    if not sect:
        return ratio_text(ab, ba)
    return first_greater([ratio_text(sect_text, ab), ratio_text(sect_text, ba), ratio_text(ab, ba)])


def token_sort(s, t):
    return ratio_text(sorted_text(s), sorted_text(t))


def token_set(s, t):
    if not tokens(s) and not tokens(t):
        return 0.0
    return token_set_components(s, t)


def token_ratio(s, t):
    sort, setv = token_sort(s, t), token_set_components(s, t)
    return setv if setv > sort else sort


def window_search(needle, hay):
    """(score, start, end) of the best window of `hay`: prefixes, full windows, then suffixes, the
    first of equal scores kept, stopping at 100."""
    n, h = len(needle), len(hay)
    if n == 0:
        return (100.0 if h == 0 else 0.0, 0, 0)
    if h == 0:
        return (0.0, 0, 0)
    windows = [(0, i) for i in range(1, n)]
    windows += [(g, g + n) for g in range(h - n + 1)]
    windows += [(s, h) for s in range(h - n + 1, h)]
    best = (0.0, 0, 0)
    for start, end in windows:
        w = end - start
        score = 100 * (1 - (n + w - 2 * lcs_length(needle, hay[start:end])) / (n + w))
        if score > best[0]:
            best = (score, start, end)
            if score == 100:
                break
    return best


def partial(a, b):
    if len(a) < len(b):
        return window_search(a, b)[0]
    if len(a) > len(b):
        return window_search(b, a)[0]
    first = window_search(a, b)[0]
    if first == 100:
        return first
    second = window_search(b, a)[0]
    return second if second > first else first


def partial_alignment(a, b):
    if len(a) > len(b):
        score, start, end = window_search(b, a)
        return (score, start, end, 0, len(b))
    score, start, end = window_search(a, b)
    result = (score, 0, len(a), start, end)
    if score != 100 and len(a) == len(b):
        score2, start2, end2 = window_search(b, a)
        if score2 > score:
            result = (score2, start2, end2, 0, len(b))
    return result


def partial_text(s, t):
    return partial([ord(c) for c in s], [ord(c) for c in t])


def partial_token_sort(s, t):
    return partial_text(sorted_text(s), sorted_text(t))


def partial_token_set(s, t):
    sect, ab_only, ba_only = split(s, t)
    if sect:
        return 100.0
    if not ab_only and not ba_only:
        return 0.0
    return partial_text(" ".join(ab_only), " ".join(ba_only))


def partial_token(s, t):
    p, q = partial_token_sort(s, t), partial_token_set(s, t)
    return q if q > p else p


def wratio(s1, s2, cutoff=None):
    """The weighted ratio without any pruning; inputs that are not str or bytes have no words, so
    only their ratio and partial ratio count. A cutoff bounds the plain ratio (below) and zeroes a
    result under it, except a perfect ratio's 100."""
    a, b = elements(s1), elements(s2)
    n, m = len(a), len(b)
    if n == 0 or m == 0:
        return 0.0
    r = bounded_ratio(a, b, cutoff)
    if r == 100:
        return 100.0
    words = not is_generic(s1) and not is_generic(s2)
    t1, t2 = text(s1), text(s2)
    lr = max(n, m) / min(n, m)
    if lr < 1.5:
        if not words:
            return cut(r, cutoff)
        h = token_ratio(t1, t2)
        return cut(0.95 * h if h > 0 and 0.95 * h > r else r, cutoff)
    scale = 0.9 if lr <= 8.0 else 0.6
    p = partial(a, b)
    r2 = scale * p if scale * p > r else r
    if r2 == 100:
        return r2
    if not words:
        return cut(r2, cutoff)
    # Its partial token component is 0 when neither text has a word (the function is 100 there).
    h = partial_token(t1, t2) if tokens(t1) or tokens(t2) else 0.0
    e = scale * (0.95 * h)
    return cut(e if e > r2 else r2, cutoff)


def qratio(s1, s2):
    a, b = elements(s1), elements(s2)
    return ratio(a, b) if a and b else 0.0


def by_text(score):
    return lambda s1, s2: score(text(s1), text(s2))


# Python name -> reference of the score without a cutoff.
SCORES = {
    "fuzz_ratio": lambda s1, s2: ratio(elements(s1), elements(s2)),
    "fuzz_partial_ratio": lambda s1, s2: partial(elements(s1), elements(s2)),
    "fuzz_token_sort_ratio": by_text(token_sort),
    "fuzz_token_set_ratio": by_text(token_set),
    "fuzz_token_ratio": by_text(token_ratio),
    "fuzz_partial_token_sort_ratio": by_text(partial_token_sort),
    "fuzz_partial_token_set_ratio": by_text(partial_token_set),
    "fuzz_partial_token_ratio": by_text(partial_token),
    "fuzz_wratio": wratio,
    "fuzz_qratio": qratio,
}


def _partial_native(s1, s2):
    a, b = elements(s1), elements(s2)
    return partial(a, b) if a and b else 0.0


# Scorer name of the batch functions -> reference of its native scorer: there both ratio kinds
# give 100 for two empty strings and the partial ratio gives 0 when either side is empty.
NATIVE_SCORES = {
    "ratio": SCORES["fuzz_ratio"],
    "qratio": SCORES["fuzz_ratio"],
    "wratio": SCORES["fuzz_wratio"],
    "partial_ratio": _partial_native,
    "token_sort_ratio": SCORES["fuzz_token_sort_ratio"],
    "partial_token_sort_ratio": SCORES["fuzz_partial_token_sort_ratio"],
    "token_set_ratio": SCORES["fuzz_token_set_ratio"],
    "partial_token_set_ratio": SCORES["fuzz_partial_token_set_ratio"],
    "token_ratio": SCORES["fuzz_token_ratio"],
    "partial_token_ratio": SCORES["fuzz_partial_token_ratio"],
}

# Scorer name -> the fuzz_* function of its generic path.
GENERIC_SCORES = {name: SCORES["fuzz_" + name] for name in NATIVE_SCORES}


def ranked(entries, limit=None):
    """(index, score) pairs best first, equal scores by the lower index, cut to the limit."""
    out = sort_by_rank(entries)
    return out if limit is None else out[:limit]


# --- scores under a cutoff ---------------------------------------------------------------------
# A cutoff also bounds the plain ratio's Indel distance: a pair beyond the bound reads as 0. That
# is visible where the cutoff does not zero the result anyway: a NaN cutoff bounds the distance to
# 0, so it keeps the ratio of identical inputs only, and the weighted ratio then falls back on its
# other components. The cutoffs the weighted ratio hands its components only prune: they never
# change its result, also at the cutoff itself, so its components are computed in full here.


def distance_bound(cutoff, total):
    """None without a cutoff; 0 for a NaN one; else floor((1 - min(c, 100)/100) x total) in
    floats, saturated to 64 bits, plus one so that rounding never drops a pair at the cutoff."""
    if cutoff is None:
        return None
    if math.isnan(cutoff):
        return 0
    c = min(cutoff, 100.0)
    value = (1.0 - c / 100.0) * float(total)
    if not value > 0:
        floor = 0
    elif value >= 2.0**64:
        floor = 2**64 - 1
    else:
        floor = math.floor(value)
    return min(floor + 1, 2**64 - 1)


def bounded_ratio(a, b, cutoff):
    """100 x the similarity of two element lists, 0 when the distance exceeds the cutoff's bound."""
    total = len(a) + len(b)
    if total == 0:
        return 100.0
    bound = distance_bound(cutoff, total)
    distance = total - 2 * lcs_length(a, b)
    if bound is not None and distance > bound:
        return 0.0
    return 100 * (1 - distance / total)


def cut(score, cutoff):
    return 0.0 if cutoff is not None and score < cutoff else score


def with_cutoff(name, s1, s2, cutoff):
    """The score of `name` under `cutoff` (None for none): the ratio, the quick ratio and the
    weighted ratio read the bounded plain ratio; every score is then cut."""
    if name in ("fuzz_ratio", "fuzz_qratio"):
        a, b = elements(s1), elements(s2)
        if name == "fuzz_qratio" and not (a and b):
            return 0.0
        return cut(bounded_ratio(a, b, cutoff), cutoff)
    if name == "fuzz_wratio":
        return wratio(s1, s2, cutoff)
    return cut(SCORES[name](s1, s2), cutoff)
