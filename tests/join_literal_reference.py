"""A second, literal model of MultiJoiner's join, written rule by rule from the description of the
join (text index, channels, fusion, top-up, rows), independently of join_reference.py.

Floats follow the native types: f32 sums and products rounded after every operation, f64 through
Python floats; divisions and logarithms that may meet a zero follow IEEE rules instead of raising.
Ranked lists are in the library's order (ranking_order.py).
"""

import math

from float32 import dot, f32
from ieee import div, ln
from lcs_table import indel_similarity
from ranking_order import sort_ranked
from word_characters import plain_tokens

U64_MAX = 2**64 - 1


# --- rank fusion ---------------------------------------------------------------------------------


def add_rrf(ranking, rrf_k, acc):
    for position, (target, _) in enumerate(ranking):
        x = min(rrf_k + position + 1, U64_MAX)  # saturating, never wrapping to 0
        acc[target] = acc.get(target, 0.0) + 1.0 / float(x)


# --- the join text index ------------------------------------------------------------------------


def variant_of(name):
    return {"BM25T": "T", "BM25L": "L", "BM25Plus": "Plus"}.get(name, "Okapi")


def build_index(settings, source_texts, target_texts):
    """None, or (idf: term -> f32, postings: term -> [(target, f32 weight)])."""
    if not (settings["text_weight"] > 0 or settings["sparse_weight"] > 0):
        return None
    if all(t is None for t in source_texts) or all(t is None for t in target_texts):
        return None
    n_docs = len(target_texts)
    k1, b = settings["bm25_k1"], settings["bm25_b"]
    tokens = [plain_tokens(t) if t is not None else [] for t in target_texts]
    avgdl = div(float(sum(len(t) for t in tokens)), float(n_docs))
    df = {}
    for toks in tokens:
        for term in set(toks):
            df[term] = df.get(term, 0) + 1
    idf = {
        term: f32(math.log(1.0 + (float(n_docs) - float(count) + 0.5) / (float(count) + 0.5)))
        for term, count in df.items()
    }

    def norm(d):
        return div(float(len(tokens[d])) * b, avgdl) + (1.0 - b)

    postings = {term: [] for term in df}
    variant = variant_of(settings["bm25_variant"])
    if variant != "T":
        for d, toks in enumerate(tokens):
            seen = []
            for term in toks:
                if term not in seen:
                    seen.append(term)
            for term in seen:
                tf = float(toks.count(term))
                nd = norm(d)
                if variant == "Okapi":
                    w = div((1.0 + k1) * tf, nd * k1 + tf)
                elif variant == "L":
                    c = div(tf, nd)
                    w = div((1.0 + k1) * (0.5 + c), 0.5 + (c + k1))
                else:
                    w = 1.0 + div((1.0 + k1) * tf, nd * k1 + tf)
                postings[term].append((d, f32(w)))
        return idf, postings
    if abs(k1 - 1.0) < 2.220446049250313e-16:
        g = 1.0
    else:
        g = ln(k1) * div(k1, k1 - 1.0)
    for term in df:
        holders = [d for d in range(n_docs) if term in tokens[d]]
        cs = [div(float(tokens[d].count(term)), norm(d)) for d in holders]
        total = 0.0
        for c in cs:
            total += ln(c + 1.0)
        mean = div(total, float(len(holders)))
        k = (g - mean) * (g - mean)
        for d, c in zip(holders, cs):
            postings[term].append((d, f32(div((k + 1.0) * c, k + c))))
    return idf, postings


def query_index(index, query_tokens):
    """The touched targets, each once, in first-touch order, with their f32 sums."""
    idf, postings = index
    sums, touched = {}, []
    for token in query_tokens:
        if token not in idf:
            continue
        for d, w in postings[token]:
            if d not in sums:
                sums[d] = 0.0
                touched.append(d)
            sums[d] = f32(sums[d] + f32(idf[token] * w))
    return [(d, float(sums[d])) for d in touched]


# --- matching ---------------------------------------------------------------------------------------


def sparse_dot(a, b):
    """a, b: lists of (id, f32 weight) sorted by id."""
    total = 0.0
    i = j = 0
    while i < len(a) and j < len(b):
        if a[i][0] == b[j][0]:
            total = f32(total + f32(a[i][1] * b[j][1]))
            i += 1
            j += 1
        elif a[i][0] < b[j][0]:
            i += 1
        else:
            j += 1
    return total


def match_source(settings, src, targets, index, n, cutoff):
    """Rows (target, score, text_score, sparse_score, dense_score) of one source element."""
    tw, sw, dw = settings["text_weight"], settings["sparse_weight"], settings["dense_weight"]
    rrf_k = settings["rrf_k"]
    raw = {"text": {}, "sparse": {}, "dense": {}}
    rrf = {"text": {}, "sparse": {}, "dense": {}}
    touched = []

    def see(t):
        if t not in touched:
            touched.append(t)

    active = []
    has_text = src["text"] is not None and index is not None
    if tw > 0 and has_text:
        active.append("text")
        hits = sort_ranked(query_index(index, plain_tokens(src["text"])))
        window = hits[: min(len(hits), settings["bm25_candidates"])]
        reranked = []
        for t, _ in window:
            other = targets[t]["text"]
            similarity = indel_similarity(src["text"], other) if other is not None else 0.0
            raw["text"][t] = similarity
            reranked.append((t, similarity))
        add_rrf(hits, rrf_k, rrf["text"])
        for t, _ in hits:
            see(t)
        add_rrf(sort_ranked(reranked), rrf_k, rrf["text"])
    if sw > 0:
        ranking = None
        if src["sparse"] is not None:
            ranking = []
            for t, target in enumerate(targets):
                if target["sparse"] is None or not target["sparse"] or not src["sparse"]:
                    continue
                total = sparse_dot(src["sparse"], target["sparse"])
                if total > 0:
                    ranking.append((t, float(total)))
                    raw["sparse"][t] = float(total)
                    see(t)
        elif has_text:
            ranking = []
            for t, total in query_index(index, plain_tokens(src["text"])):
                raw["sparse"][t] = total
                see(t)
                ranking.append((t, total))
        if ranking is not None:
            active.append("sparse")
            add_rrf(sort_ranked(ranking), rrf_k, rrf["sparse"])
    if dw > 0 and src["dense"] is not None:
        active.append("dense")
        ranking = []
        for t, target in enumerate(targets):
            if target["dense"] is None:
                continue
            score = dot(src["dense"], target["dense"])
            raw["dense"][t] = score
            see(t)
            ranking.append((t, score))
        add_rrf(sort_ranked(ranking), rrf_k, rrf["dense"])

    weights = {"text": tw, "sparse": sw, "dense": dw}
    weight_sum = 0.0
    for channel in active:
        weight_sum += weights[channel]
    total_weight = max(weight_sum, 1e-10)
    fused = []
    for t in touched:
        if len(active) == 1:
            score = raw[active[0]].get(t, 0.0)
        else:
            acc = 0.0
            for channel in active:
                acc += rrf[channel].get(t, 0.0) * weights[channel]
            score = acc / total_weight
        if cutoff is not None and not (score >= cutoff):
            continue
        fused.append((t, score))
    fused = sort_ranked(fused)[:n]
    if cutoff is None or cutoff <= 0:
        for t in range(len(targets)):
            if len(fused) >= n:
                break
            if t not in touched:
                fused.append((t, 0.0))
    rows = []
    for t, score in fused:
        scores = [raw[c].get(t, 0.0) if c in active else None for c in ("text", "sparse", "dense")]
        rows.append((t, score, *scores))
    return rows


KEYS = ("src_array", "src_idx", "src_text", "tgt_array", "tgt_idx", "tgt_text",
        "score", "text_score", "sparse_score", "dense_score")


def join_pair(settings, source, target, n, cutoff):
    """source, target: (name, elements); an element is a dict with "text", "sparse" (sorted list of
    (id, f32)) and "dense" (list of f32), each possibly None. Returns the row dicts."""
    (src_name, sources), (tgt_name, targets) = source, target
    index = build_index(settings, [e["text"] for e in sources], [e["text"] for e in targets])
    out = []
    for s, src in enumerate(sources):
        for t, score, text_score, sparse_score, dense_score in match_source(settings, src, targets, index, n, cutoff):
            values = (src_name, s, src["text"], tgt_name, t, targets[t]["text"],
                      score, text_score, sparse_score, dense_score)
            out.append(dict(zip(KEYS, values)))
    return out


def join(settings, arrays, n, cutoff):
    out = []
    for i, source in enumerate(arrays):
        for j, target in enumerate(arrays):
            if i != j:
                out.extend(join_pair(settings, source, target, n, cutoff))
    return out


def element_from_parts(text, sparse, dense):
    """The stored form of one element from its add_array items (dict keys as token ids)."""
    return {
        "text": text,
        "sparse": None if sparse is None else [(k, f32(float(w))) for k, w in sorted(sparse.items())],
        "dense": None if dense is None else [f32(float(x)) for x in dense],
    }
