"""Times HybridSearchIndex.search and cosine_similarity_matrix; the matrix against numpy.

    pip install numpy
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_hybrid.py [--docs 100000] [--dim 384]

search: an index of generated documents (words drawn from a Zipf-like vocabulary) with unit
embeddings, queried with two or three words and a query embedding; milliseconds per call, mean
over the queries, for queries that BM25 matches and for queries it does not (those rank every
document through the fuzzy and dense channels).

fallback: queries that BM25 does not match, so the fuzzy and dense channels rank every document,
against what the same work costs elsewhere: a numpy full scan of the embeddings (the matrix-vector
product and an argpartition of the best n) plus our own fuzzy pass over the corpus (`extract` with
the ratio scorer, limit n). Milliseconds per query, mean over the queries; "ratio" is ours divided by
that sum (at most 1 meets the aim). Embeddings are given as a float32 numpy array.

reading: dense vectors in nanoseconds per element, through `cosine_similarity_matrix(rows, [[0.0]])`
(the one-element product per row is negligible): rows as lists of floats, as a numpy 2-D array of
float32 and of float64, as a list of array.array('f') and ('d') rows; best of several runs.

cosine_similarity_matrix: 1,000 x 10,000 rows of 384 floats given as Python lists; the time
includes reading the lists and building the flat result list on both sides (numpy: np.array of
the lists as float32, the matrix product, .ravel().tolist()). Best of several runs, in seconds;
"ratio" is our time divided by numpy's (below 2 meets the target).
"""

import argparse
import array
import random
import time

import numpy as np

import _velkarin as v


def generated_corpus(rnd, docs, vocabulary):
    words = [f"w{i}" for i in range(vocabulary)]
    weights = [1 / (i + 1) for i in range(vocabulary)]
    return [" ".join(rnd.choices(words, weights, k=rnd.randint(4, 16))) for _ in range(docs)], words


def unit_rows(rng, rows, dim):
    m = rng.standard_normal((rows, dim)).astype(np.float32)
    m /= np.linalg.norm(m, axis=1, keepdims=True)
    return m


def bench_search(docs, dim, queries):
    rnd = random.Random(1)
    rng = np.random.default_rng(1)
    corpus, words = generated_corpus(rnd, docs, 5000)
    embeddings = unit_rows(rng, docs, dim)
    started = time.perf_counter()
    index = v.HybridSearchIndex(corpus, embeddings)
    print(f"build: {docs} documents, dim {dim}: {time.perf_counter() - started:.2f} s")
    query_vectors = [list(map(float, row)) for row in unit_rows(rng, queries, dim)]
    matched = [" ".join(rnd.sample(words[:2000], rnd.randint(2, 3))) for _ in range(queries)]
    unmatched = [f"zz{i} qq{i}" for i in range(max(1, queries // 10))]
    for label, texts in (("BM25 matches", matched), ("no BM25 match (all documents)", unmatched)):
        for with_vector in (False, True):
            started = time.perf_counter()
            for i, text in enumerate(texts):
                index.search(text, query_vectors[i] if with_vector else None, n=10)
            elapsed = (time.perf_counter() - started) / len(texts)
            channels = "3 channels" if with_vector else "2 channels"
            print(f"search, {label}, {channels}: {elapsed * 1e3:.2f} ms/query")


def bench_fallback(docs, dim, queries, n=10):
    rnd = random.Random(3)
    rng = np.random.default_rng(3)
    corpus, _ = generated_corpus(rnd, docs, 5000)
    embeddings = unit_rows(rng, docs, dim)
    index = v.HybridSearchIndex(corpus, embeddings)
    texts = [f"zz{i} qq{i}" for i in range(queries)]  # no word of the vocabulary: no BM25 match
    query_vectors = unit_rows(rng, queries, dim)
    query_lists = [row.tolist() for row in query_vectors]

    def per_query(function):
        function(0)  # warm
        started = time.perf_counter()
        for i in range(queries):
            function(i)
        return (time.perf_counter() - started) / queries * 1e3

    two = per_query(lambda i: index.search(texts[i], None, n=n))
    three = per_query(lambda i: index.search(texts[i], query_lists[i], n=n))

    def numpy_scan(i):
        scores = embeddings @ query_vectors[i]
        return np.argpartition(-scores, n)[:n]

    scan = per_query(numpy_scan)
    fuzzy = per_query(lambda i: v.extract(texts[i], corpus, "ratio", None, limit=n))
    print(f"fallback, {docs} x {dim}, n {n}: 2 channels {two:.1f} ms, 3 channels {three:.1f} ms; "
          f"numpy scan {scan:.1f} ms + our fuzzy pass {fuzzy:.1f} ms = {scan + fuzzy:.1f} ms; "
          f"ratio (3 channels) {three / (scan + fuzzy):.2f}, (2 channels against the fuzzy pass) {two / fuzzy:.2f}")


def bench_reading(rows, dim, runs):
    rng = np.random.default_rng(4)
    m64 = rng.standard_normal((rows, dim))
    m32 = m64.astype(np.float32)
    kinds = [
        ("lists of float", m64.tolist()),
        ("numpy 2-D float32", m32),
        ("numpy 2-D float64", m64),
        ("list of array.array('f')", [array.array("f", row) for row in m32.tolist()]),
        ("list of array.array('d')", [array.array("d", row) for row in m64.tolist()]),
    ]
    one = [[0.0]]
    for label, value in kinds:
        seconds = best_of(runs, lambda: v.cosine_similarity_matrix(value, one))
        print(f"reading {label}, {rows} x {dim}: {seconds * 1e9 / (rows * dim):.1f} ns per element")


def best_of(runs, function):
    best = float("inf")
    for _ in range(runs):
        started = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - started)
    return best


def bench_matrix(nq, nc, dim, runs):
    rng = np.random.default_rng(2)
    a = unit_rows(rng, nq, dim).tolist()
    b = unit_rows(rng, nc, dim).tolist()

    def ours():
        return v.cosine_similarity_matrix(a, b)

    def numpy_side():
        return (np.array(a, dtype=np.float32) @ np.array(b, dtype=np.float32).T).ravel().tolist()

    flat, _, _ = ours()
    reference = numpy_side()
    worst = max(abs(x - y) for x, y in zip(flat[:100000], reference[:100000]))
    ours_time = best_of(runs, ours)
    numpy_time = best_of(runs, numpy_side)
    print(f"cosine_similarity_matrix {nq} x {nc} x {dim}: velkarin {ours_time:.3f} s, numpy {numpy_time:.3f} s, "
          f"ratio {ours_time / numpy_time:.2f} (largest difference to numpy {worst:.1e})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=100_000)
    parser.add_argument("--dim", type=int, default=384)
    parser.add_argument("--queries", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=["search", "fallback", "reading", "matrix"], action="append")
    args = parser.parse_args()
    only = set(args.only or ["search", "fallback", "reading", "matrix"])
    if "search" in only:
        bench_search(args.docs, args.dim, args.queries)
    if "fallback" in only:
        bench_fallback(args.docs, args.dim, max(1, args.queries // 10))
    if "reading" in only:
        bench_reading(min(args.docs, 20_000), args.dim, args.runs)
    if "matrix" in only:
        bench_matrix(1000, 10000, args.dim, args.runs)


if __name__ == "__main__":
    main()
