"""Plain-Python BM25 written from the rules: per-document maps, the four variants' formulas with
their exact order of operations, and the per-document score summed in query order from -0.0."""

from collections import Counter

from ieee import div, ln
from word_characters import plain_tokens


def build(variant, corpus, k1=1.5, b=0.75, delta=None):
    if delta is None:
        delta = {"l": 0.5, "plus": 1.0}.get(variant, 0.0)
    docs = [plain_tokens(d) for d in corpus]
    # Each document's term counts, its terms in the order of their first occurrence.
    counts = [Counter(d) for d in docs]
    n = len(docs)
    idf, weights = {}, [dict() for _ in docs]
    if n == 0:
        return idf, weights
    avgdl = float(sum(len(d) for d in docs)) / n
    df = {}
    for count in counts:
        for t in count:
            df[t] = df.get(t, 0) + 1
    N = float(n)
    for t, f in df.items():
        f = float(f)
        if variant == "l":
            idf[t] = ln(div(N + 1.0, f + 0.5))
        elif variant == "plus":
            idf[t] = ln(div(N + 1.0, f))
        else:
            idf[t] = ln(1.0 + div((N - f) + 0.5, 0.5 + f))

    def length(dl):
        return (1.0 - b) + div(b * dl, avgdl)

    term_k1 = {}
    if variant == "t":
        if abs(k1 - 1.0) < 2.0**-52:
            g = 1.0
        else:
            g = ln(k1) * div(k1, k1 - 1.0)
        # Each term's sum runs over its documents in corpus order, one document after another.
        sums = dict.fromkeys(df, 0.0)
        for d, count in zip(docs, counts):
            for t, tf in count.items():
                c = div(float(tf), length(float(len(d))))
                sums[t] = sums[t] + ln(c + 1.0)
        for t in df:
            mean = div(sums[t], float(df[t]))
            term_k1[t] = (g - mean) * (g - mean)
    for i, (d, count) in enumerate(zip(docs, counts)):
        dl = float(len(d))
        for t, tf in count.items():
            tf = float(tf)
            L = length(dl)
            if variant == "okapi":
                w = div((k1 + 1.0) * tf, (k1 * L) + tf)
            elif variant == "l":
                c = div(tf, L)
                w = div((1.0 + k1) * (delta + c), delta + (c + k1))
            elif variant == "plus":
                w = div((k1 + 1.0) * tf, (k1 * L) + tf) + delta
            else:
                c = div(tf, L)
                kt = term_k1[t]
                w = div((kt + 1.0) * c, kt + c)
            weights[i][t] = w
    return idf, weights


def scores(idf, weights, query):
    out = []
    for w in weights:
        s = -0.0
        for t in plain_tokens(query):
            s = s + idf.get(t, 0.0) * w.get(t, 0.0)
        out.append(s)
    return out
