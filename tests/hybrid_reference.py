"""A plain-Python hybrid search, written from the rules of the hybrid index and independent of the
BM25 classes: the plain tokenizer, the four BM25 builds, masked top-n selection (with its heap),
the fuzzy and dense channels, reciprocal rank fusion and the ranking sorts.

Floats follow IEEE rules where Python would raise (division by zero, logarithm of a negative), so
that odd parameters give the values the native code gives. Single-precision arithmetic is done in
double precision and rounded after every operation, which gives the exact float32 bits."""

import math

from float32 import dot, f32
from ieee import div, ln
from lcs_table import indel_similarity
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


# --- ranking sorts --------------------------------------------------------------------------------


def ranks_before(a, b):
    """Score a ranks strictly before score b: greater, NaN after every number."""
    if math.isnan(b):
        return not math.isnan(a)
    return a > b


def sort_ranked(entries, tie_index):
    """entries: (score, payload); best first. Up to 20 entries an insertion sort in which an entry
    moves only past entries ranking after it; beyond that by score, then by tie_index(entry)."""
    entries = list(entries)
    if len(entries) <= 20:
        for i in range(1, len(entries)):
            moving = entries[i]
            j = i
            while j > 0 and ranks_before(moving[0], entries[j - 1][0]):
                entries[j] = entries[j - 1]
                j -= 1
            entries[j] = moving
        return entries
    return sorted(entries, key=lambda e: (math.isnan(e[0]), 0.0 if math.isnan(e[0]) else -e[0], tie_index(e)))


def select_top_n(scores, n):
    """The positive-scoring documents, best first, at most n: collected and sorted for corpora of at
    most 256 documents (or n at least N), else through the bounded min-heap."""
    count = len(scores)
    if count >= 257 and n < count:
        heap = []
        for d, s in enumerate(scores):
            if not s > 0.0:
                continue
            if len(heap) < n:
                heap.append((s, d))
                i = len(heap) - 1
                while i > 0 and s < heap[(i - 1) // 2][0]:
                    heap[i] = heap[(i - 1) // 2]
                    i = (i - 1) // 2
                heap[i] = (s, d)
            elif heap and s > heap[0][0]:
                i = 0
                while True:
                    left = 2 * i + 1
                    if left >= len(heap):
                        break
                    right = left + 1
                    child = right if right < len(heap) and heap[right][0] <= heap[left][0] else left
                    if heap[child][0] < s:
                        heap[i] = heap[child]
                        i = child
                    else:
                        break
                heap[i] = (s, d)
        selected = heap
    else:
        selected = [(s, d) for d, s in enumerate(scores) if s > 0.0]
    return sort_ranked(selected, lambda e: e[1])[:n]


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
    hits = select_top_n(scores, pool)
    if hits:
        candidates = [d for _, d in hits]
    else:
        candidates = [d for d in range(len(corpus)) if allowed is None or (d < len(allowed) and allowed[d])]
    by_document = lambda e: candidates[e[1]]  # noqa: E731  (entries hold candidate positions)
    fuzzy = sort_ranked([(indel_similarity(query, corpus[d]), p) for p, d in enumerate(candidates)], by_document)
    dense = None
    if embeddings is not None and query_embedding is not None:
        dim = len(embeddings[0]) if embeddings else 0
        if len(query_embedding) != dim:
            raise QueryDimensionError(f"query_embedding has {len(query_embedding)} dims, expected {dim}")
        query_norm = f32_norm(query_embedding)
        dense = sort_ranked(
            [(cosine(embeddings[d], query_embedding, query_norm), p) for p, d in enumerate(candidates)], by_document
        )
    acc = [0.0] * len(corpus)

    def add(ranking):
        for rank, document in enumerate(ranking, 1):
            acc[document] = acc[document] + 1.0 / float(min(rrf_k + rank, 2**64 - 1))

    add(candidates if hits else [])
    add([candidates[p] for _, p in fuzzy])
    if dense is not None:
        add([candidates[p] for _, p in dense])
    fused = sort_ranked([(acc[d], p) for p, d in enumerate(candidates)], by_document)
    return [(candidates[p], score) for score, p in fused[:n]]
