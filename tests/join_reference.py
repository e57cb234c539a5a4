"""A plain-Python fuzzy join written from the rules, for the properties of test_join_matching.py.

Single-precision steps are rounded after every product and sum (float32.py); ranked lists are in
the library's order (ranking_order.py)."""

import math

from float32 import dot, f32
from lcs_table import indel_similarity
from ranking_order import sort_ranked
from word_characters import plain_tokens


def add_rrf(ranked, rrf_k, acc):
    for p, (index, _) in enumerate(ranked):
        acc[index] = acc.get(index, 0.0) + 1.0 / (rrf_k + p + 1)


class TextIndex:
    def __init__(self, settings, target_texts):
        n = len(target_texts)
        token_lists = [plain_tokens(t) if t is not None else [] for t in target_texts]
        avgdl = sum(len(t) for t in token_lists) / n
        k1, b = settings["bm25_k1"], settings["bm25_b"]
        norms = [(len(tokens) * b) / avgdl + (1 - b) if avgdl else math.nan for tokens in token_lists]
        tfs = {}
        for d, tokens in enumerate(token_lists):
            for term in dict.fromkeys(tokens):
                tfs.setdefault(term, []).append((d, tokens.count(term)))
        variant = settings["bm25_variant"]
        self.idf, self.postings = {}, {}
        for term, docs in tfs.items():
            df = len(docs)
            self.idf[term] = f32(math.log(1 + (n - df + 0.5) / (df + 0.5)))
            if variant == "BM25T":
                g = 1.0 if abs(k1 - 1) < 2.220446049250313e-16 else math.log(k1) * (k1 / (k1 - 1))
                cs = [tf / norms[d] for d, tf in docs]
                mean = sum(math.log(c + 1) for c in cs) / len(cs)
                k = (g - mean) * (g - mean)
                weights = [((k + 1) * c) / (k + c) for c in cs]
            else:
                weights = []
                for d, tf in docs:
                    norm = norms[d]
                    if variant == "BM25L":
                        c = tf / norm
                        weights.append((1 + k1) * (0.5 + c) / (0.5 + (c + k1)))
                    elif variant == "BM25Plus":
                        weights.append(1.0 + (1 + k1) * tf / (norm * k1 + tf))
                    else:
                        weights.append((1 + k1) * tf / (norm * k1 + tf))
            self.postings[term] = [(d, f32(w)) for (d, _), w in zip(docs, weights)]

    def query(self, tokens):
        """Touched targets in first-touch order, each listed once, with its f32 sum."""
        acc = {}
        for token in tokens:
            if token not in self.postings:
                continue
            idf = self.idf[token]
            for d, w in self.postings[token]:
                acc[d] = f32(acc.get(d, 0.0) + f32(idf * w))
        return list(acc.items())


def sparse_dot(a, b):
    total = 0.0
    for key in sorted(set(a) & set(b)):
        total = f32(total + f32(a[key] * b[key]))
    return total


def join_pair(settings, source, target, n, cutoff=None):
    """`source` and `target` are lists of element dicts with optional "text", "sparse" and
    "dense" (already narrowed to f32). Returns rows as (tgt_idx, score, text, sparse, dense)
    lists per source element."""
    tw, sw, dw = settings["text_weight"], settings["sparse_weight"], settings["dense_weight"]
    rrf_k = settings["rrf_k"]
    has_text = lambda array: any(e.get("text") is not None for e in array)  # noqa: E731
    index = None
    if (tw > 0 or sw > 0) and has_text(source) and has_text(target) and target:
        index = TextIndex(settings, [e.get("text") for e in target])
    result = []
    for s in source:
        raw = {"text": {}, "sparse": {}, "dense": {}}
        rrf = {"text": {}, "sparse": {}, "dense": {}}
        touched = []

        def see(t):
            if t not in touched:
                touched.append(t)

        active = []
        text = s.get("text")
        if tw > 0 and index is not None and text is not None:
            active.append("text")
            hits = sort_ranked([(t, float(v)) for t, v in index.query(plain_tokens(text))])
            window = hits[: settings["bm25_candidates"]]
            reranked = []
            for t, _ in window:
                tt = target[t].get("text")
                sim = indel_similarity(text, tt) if tt is not None else 0.0
                raw["text"][t] = sim
                reranked.append((t, sim))
            reranked = sort_ranked(reranked)
            add_rrf(hits, rrf_k, rrf["text"].setdefault("acc", {}))
            for t, _ in hits:
                see(t)
            add_rrf(reranked, rrf_k, rrf["text"]["acc"])
        if sw > 0:
            listed = None
            if s.get("sparse") is not None:
                listed = []
                for t, e in enumerate(target):
                    if s["sparse"] and e.get("sparse"):
                        product = sparse_dot(s["sparse"], e["sparse"])
                        if product > 0:
                            listed.append((t, product))
                            raw["sparse"][t] = product
                            see(t)
            elif index is not None and text is not None:
                listed = []
                for t, v in index.query(plain_tokens(text)):
                    raw["sparse"][t] = v
                    see(t)
                    listed.append((t, v))
            if listed is not None:
                active.append("sparse")
                add_rrf(sort_ranked(listed), rrf_k, rrf["sparse"].setdefault("acc", {}))
        if dw > 0 and s.get("dense") is not None:
            active.append("dense")
            listed = []
            for t, e in enumerate(target):
                if e.get("dense") is not None:
                    product = dot(s["dense"], e["dense"])
                    raw["dense"][t] = product
                    see(t)
                    listed.append((t, product))
            add_rrf(sort_ranked(listed), rrf_k, rrf["dense"].setdefault("acc", {}))

        weights = {"text": tw, "sparse": sw, "dense": dw}
        total_weight = max(sum(weights[c] for c in active), 1e-10)
        fused = []
        for t in touched:
            if len(active) == 1:
                score = raw[active[0]].get(t, 0.0)
            else:
                score = 0.0
                for c in active:
                    score += rrf[c].get("acc", {}).get(t, 0.0) * weights[c]
                score /= total_weight
            if cutoff is not None and not score >= cutoff:
                continue
            fused.append((t, score))
        fused = sort_ranked(fused)[:n]
        if cutoff is None or cutoff <= 0:
            for t in range(len(target)):
                if len(fused) >= n:
                    break
                if t not in touched:
                    fused.append((t, 0.0))
        rows = []
        for t, score in fused:
            rows.append(
                (
                    t,
                    score,
                    raw["text"].get(t, 0.0) if "text" in active else None,
                    raw["sparse"].get(t, 0.0) if "sparse" in active else None,
                    raw["dense"].get(t, 0.0) if "dense" in active else None,
                )
            )
        result.append(rows)
    return result
