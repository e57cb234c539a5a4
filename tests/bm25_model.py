"""A second plain-Python model of the BM25 indexes, kept literal: the plain tokens of the Unicode
character properties (word_characters.py), the index record as per-document dictionaries, every weight in the
order of operations of its formula, and the ranked operations on top, selected and sorted in the
library's order (ranking_order.py). Scores are compared bit for bit with the native ones (NaN with
NaN, whatever its payload)."""

from ieee import div, ln, same_float
from lcs_table import indel_similarity
from ranking_order import admit_every, admit_positive, select_top_n, sort_ranked
from word_characters import plain_tokens


def same_hits(got, expected):
    """Lists of (text, score) pairs: equal texts in equal order, scores bit for bit."""
    return len(got) == len(expected) and all(
        gt == et and same_float(gs, es) for (gt, gs), (et, es) in zip(got, expected)
    )


# --- the index record --------------------------------------------------------------------------

DEFAULT_DELTA = {"okapi": None, "l": 0.5, "plus": 1.0, "t": None}


class Model:
    def __init__(self, variant, corpus, k1=1.5, b=0.75, delta=None, tokenize=plain_tokens):
        if delta is None:
            delta = DEFAULT_DELTA[variant]
        self.variant, self.k1, self.b, self.delta = variant, k1, b, delta
        self.tokenize = tokenize
        self.corpus = list(corpus)
        n_docs = len(self.corpus)
        self.doc_tokens = [tokenize(text) for text in self.corpus]
        self.doc_lookup = {}
        for d, text in enumerate(self.corpus):
            self.doc_lookup[text] = d
        self.idf_map = {}
        self.doc_term_weights = [{} for _ in range(n_docs)]
        self.doc_positions = [{} for _ in range(n_docs)]
        for d, tokens in enumerate(self.doc_tokens):
            for p, t in enumerate(tokens):
                self.doc_positions[d].setdefault(t, []).append(p)
        if n_docs == 0:
            self.avgdl = 1.0
            return
        self.avgdl = float(sum(len(t) for t in self.doc_tokens)) / float(n_docs)
        df = {}
        for tokens in self.doc_tokens:
            for t in dict.fromkeys(tokens):
                df[t] = df.get(t, 0) + 1
        N = float(n_docs)
        for t, count in df.items():
            f = float(count)
            if variant == "l":
                self.idf_map[t] = ln(div(N + 1.0, f + 0.5))
            elif variant == "plus":
                self.idf_map[t] = ln(div(N + 1.0, f))
            else:
                self.idf_map[t] = ln(1.0 + div((N - f) + 0.5, 0.5 + f))
        term_k1 = self._bm25t_term_k1(df) if variant == "t" else {}
        for d in range(n_docs):
            for t, positions in self.doc_positions[d].items():
                tf = float(len(positions))
                self.doc_term_weights[d][t] = self._tf_norm(t, tf, self._length(d), term_k1)

    def _length(self, d):
        dl = float(len(self.doc_tokens[d]))
        return (1.0 - self.b) + div(self.b * dl, self.avgdl)

    def _tf_norm(self, t, tf, length, term_k1):
        k1, delta = self.k1, self.delta
        if self.variant == "okapi":
            return div((k1 + 1.0) * tf, (k1 * length) + tf)
        if self.variant == "plus":
            return div((k1 + 1.0) * tf, (k1 * length) + tf) + delta
        c = div(tf, length)
        if self.variant == "l":
            return div((1.0 + k1) * (delta + c), delta + (c + k1))
        kt = term_k1[t]
        return div((kt + 1.0) * c, kt + c)

    def _bm25t_term_k1(self, df):
        k1 = self.k1
        if abs(k1 - 1.0) < 2.0**-52:
            g = 1.0
        else:
            g = ln(k1) * div(k1, k1 - 1.0)
        # Each term's sum runs over the documents that hold it, in document order.
        totals = {}
        for d in range(len(self.corpus)):
            for t, positions in self.doc_positions[d].items():
                c = div(float(len(positions)), self._length(d))
                totals[t] = totals.get(t, 0.0) + ln(c + 1.0)
        term_k1 = {}
        for t, count in df.items():
            mean = div(totals[t], float(count))
            term_k1[t] = (g - mean) * (g - mean)
        return term_k1

    # --- scoring ---

    def document_score(self, tokens, d):
        total = -0.0
        for t in tokens:
            idf = self.idf_map.get(t, 0.0)
            w = self.doc_term_weights[d].get(t, 0.0)
            total = total + idf * w
        return total

    def scores(self, query):
        tokens = self.tokenize(query)
        return [self.document_score(tokens, d) for d in range(len(self.corpus))]

    def masked_scores(self, query, mask):
        scores = self.scores(query)
        if mask is not None:
            for d in range(min(len(mask), len(scores))):
                if not mask[d]:
                    scores[d] = 0.0
        return scores

    def top_n(self, query, n, mask=None):
        scores = self.masked_scores(query, mask)
        return [(self.corpus[d], s) for d, s in select_top_n(scores, n, admit_positive)]

    def explain(self, query, d):
        rows = []
        for t in self.tokenize(query):
            idf = self.idf_map.get(t, 0.0)
            w = self.doc_term_weights[d].get(t, 0.0)
            rows.append((t, idf, w, idf * w))
        return rows

    # --- ranked operations ---

    def fuzzy_only(self, query, n):
        scores = [indel_similarity(query, text) for text in self.corpus]
        return [(self.corpus[d], s) for d, s in select_top_n(scores, n, admit_every)]

    def fuzzy_rerank(self, query, n=5, bm25_candidates=50, fuzzy_weight=0.3):
        pool = max(bm25_candidates, min(10 * n, 2**64 - 1))
        hits = select_top_n(self.scores(query), pool, admit_positive)
        if not hits:
            return self.fuzzy_only(query, n)
        high = max(s for _, s in hits)
        low = min(s for _, s in hits)
        spread = high - low
        if spread < 1e-10:
            spread = 1e-10
        bm25_weight = 1.0 - fuzzy_weight
        blended = []
        for d, s in hits:
            fuzzy = indel_similarity(query, self.corpus[d])
            blended.append((d, bm25_weight * div(s - low, spread) + fuzzy_weight * fuzzy))
        return [(self.corpus[d], s) for d, s in sort_ranked(blended)[:n]]

    def rrf(self, query, n=5, bm25_candidates=100, rrf_k=60, mask=None):
        """Each BM25 hit keeps its own document (equal texts are separate entries)."""
        pool = max(bm25_candidates, min(10 * n, 2**64 - 1))
        hits = select_top_n(self.masked_scores(query, mask), pool, admit_positive)
        if hits:
            candidates = [d for d, _ in hits]
        else:
            candidates = [d for d in range(len(self.corpus)) if mask is None or (d < len(mask) and mask[d])]
        if not candidates:
            return []
        fuzzy = sort_ranked([(d, indel_similarity(query, self.corpus[d])) for d in candidates])
        acc = [0.0] * len(self.corpus)
        for ranking in (hits, fuzzy):
            for p, (d, _) in enumerate(ranking):
                x = min(rrf_k + p + 1, 2**64 - 1)
                acc[d] = acc[d] + 1.0 / float(x)
        fused = sort_ranked([(d, acc[d]) for d in candidates])
        return [(self.corpus[d], s) for d, s in fused[:n]]

    def proximity(self, tokens, d, window):
        positions = self.doc_positions[d]
        k = len(tokens)
        if k == 0:
            return 0.0
        if k == 1:
            return 1.0 if positions and tokens[0] in positions else 0.0
        if not positions:
            return 0.0
        close = 0
        for a, b in zip(tokens, tokens[1:]):
            if a in positions and b in positions:
                if any(abs(p - q) <= window for p in positions[a] for q in positions[b]):
                    close += 1
        return close / (k - 1)

    def phrase(self, query, n=5, window=3, phrase_boost=2.0):
        g = phrase_boost - 1.0
        scores = self.scores(query)
        tokens = self.tokenize(query)
        boosted = []
        for d, s in enumerate(scores):
            if s > 0:
                ph = self.proximity(tokens, d, window)
                boosted.append((d, s * (g * ph + 1.0)))
        return [(self.corpus[d], s) for d, s in sort_ranked(boosted)[:n]]
