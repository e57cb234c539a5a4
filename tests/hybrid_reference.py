"""A plain-Python hybrid search, written from the rules of the hybrid index and independent of the
BM25 classes: the plain tokenizer, the four BM25 builds, masked top-n selection (with its heap),
the fuzzy and dense channels and reciprocal rank fusion, ranked in the library's order
(ranking_order.py).

Floats follow IEEE rules where Python would raise (division by zero, logarithm of a negative), so
that odd parameters give the values the native code gives. Single-precision arithmetic is done in
double precision and rounded after every operation, which gives the exact float32 bits."""

import math

from float32 import dot, f32
from ieee import div, ln
from lcs_table import indel_similarity
from ranking_order import admit_positive, select_top_n, sort_ranked
from word_characters import plain_tokens


# --- BM25 builds ----------------------------------------------------------------------------------

DEFAULT_DELTA = {"bm25": None, "bm25l": 0.5, "bm25+": 1.0, "bm25t": None}


def okapi_idf(n_docs, df):
    return ln(1.0 + div(((n_docs - df) + 0.5), (0.5 + df)))


def length_factor(b, dl, avgdl):
    return (1.0 - b) + div(b * dl, avgdl)


def build_bm25(corpus, algorithm, k1, b, delta):
    """(idf map, per-document weight maps) of the named variant."""
    delta = DEFAULT_DELTA[algorithm] if delta is None else delta
    docs = [plain_tokens(text) for text in corpus]
    n_docs = float(len(docs))
    if not docs:
        return {}, []
    avgdl = div(float(sum(len(tokens) for tokens in docs)), n_docs)
    df = {}
    for tokens in docs:
        for term in dict.fromkeys(tokens):
            df[term] = df.get(term, 0) + 1
    if algorithm == "bm25+":
        idf = {t: ln(div(n_docs + 1.0, float(c))) for t, c in df.items()}
    elif algorithm == "bm25l":
        idf = {t: ln(div(n_docs + 1.0, float(c) + 0.5)) for t, c in df.items()}
    else:
        idf = {t: okapi_idf(n_docs, float(c)) for t, c in df.items()}
    term_k1 = {}
    if algorithm == "bm25t":
        g = 1.0 if abs(k1 - 1.0) < 2.0**-52 else ln(k1) * div(k1, k1 - 1.0)
        sums = {}
        for tokens in docs:
            dl = float(len(tokens))
            for term in dict.fromkeys(tokens):
                c = div(float(tokens.count(term)), length_factor(b, dl, avgdl))
                sums[term] = sums.get(term, 0.0) + ln(c + 1.0)
        for term, total in sums.items():
            mean = div(total, float(df[term]))
            term_k1[term] = (g - mean) * (g - mean)
    weights = []
    for tokens in docs:
        dl = float(len(tokens))
        doc = {}
        for term in dict.fromkeys(tokens):
            tf = float(tokens.count(term))
            if algorithm == "bm25":
                w = div((k1 + 1.0) * tf, (k1 * length_factor(b, dl, avgdl)) + tf)
            elif algorithm == "bm25+":
                w = div((k1 + 1.0) * tf, (k1 * length_factor(b, dl, avgdl)) + tf) + delta
            elif algorithm == "bm25l":
                c = div(tf, length_factor(b, dl, avgdl))
                w = div((1.0 + k1) * (delta + c), delta + (c + k1))
            else:
                c = div(tf, length_factor(b, dl, avgdl))
                kt = term_k1[term]
                w = div((kt + 1.0) * c, kt + c)
            doc[term] = w
        weights.append(doc)
    return idf, weights


def bm25_scores(model, query):
    idf, weights = model
    tokens = plain_tokens(query)
    scores = []
    for doc in weights:
        total = -0.0
        for t in tokens:
            total = total + idf.get(t, 0.0) * doc.get(t, 0.0)
        scores.append(total)
    return scores


# --- channels -------------------------------------------------------------------------------------


def f32_norm(values):
    square_sum = dot(values, values)
    return f32(math.sqrt(square_sum)) if square_sum > 0.0 else 1.0


def cosine(row, query, query_norm):
    return f32(div(dot(row, query), f32(f32_norm(row) * query_norm)))


# --- the search -----------------------------------------------------------------------------------


class QueryDimensionError(ValueError):
    pass


def hybrid_search(corpus, query, *, model, embeddings=None, query_embedding=None, n=5, rrf_k=60,
                  bm25_candidates=100, allowed=None):
    """[(document index, fused score)], best first; `embeddings` are float32 rows (or None)."""
    pool = max(bm25_candidates, 10 * n)
    scores = bm25_scores(model, query)
    if allowed is not None:
        scores = [0.0 if d < len(allowed) and not allowed[d] else s for d, s in enumerate(scores)]
    hits = select_top_n(scores, pool, admit_positive)
    if hits:
        candidates = [d for d, _ in hits]
    else:
        candidates = [d for d in range(len(corpus)) if allowed is None or (d < len(allowed) and allowed[d])]

    def ranked_positions(scores_of_candidates):
        # Entries hold candidate positions; beyond 20 of them equal scores go by the lower document.
        entries = list(enumerate(scores_of_candidates))
        return [p for p, _ in sort_ranked(entries, index_of=lambda e: candidates[e[0]])]

    fuzzy = ranked_positions([indel_similarity(query, corpus[d]) for d in candidates])
    dense = None
    if embeddings is not None and query_embedding is not None:
        dim = len(embeddings[0]) if embeddings else 0
        if len(query_embedding) != dim:
            raise QueryDimensionError(f"query_embedding has {len(query_embedding)} dims, expected {dim}")
        query_norm = f32_norm(query_embedding)
        dense = ranked_positions([cosine(embeddings[d], query_embedding, query_norm) for d in candidates])
    acc = [0.0] * len(corpus)

    def add(ranking):
        for rank, document in enumerate(ranking, 1):
            acc[document] = acc[document] + 1.0 / float(min(rrf_k + rank, 2**64 - 1))

    add(candidates if hits else [])
    add([candidates[p] for p in fuzzy])
    if dense is not None:
        add([candidates[p] for p in dense])
    fused = ranked_positions([acc[d] for d in candidates])
    return [(candidates[p], acc[candidates[p]]) for p in fused[:n]]
