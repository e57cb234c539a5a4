"""Times HybridSearchIndex.search and cosine_similarity_matrix; the matrix against numpy.

    pip install numpy
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_hybrid.py [--docs 100000] [--dim 384]

search: an index of generated documents (words drawn from a Zipf-like vocabulary) with unit
embeddings, queried with two or three words and a query embedding; milliseconds per call, mean
over the queries, for queries that BM25 matches and for queries it does not (those rank every
document through the fuzzy and dense channels).

cosine_similarity_matrix: 1,000 x 10,000 rows of 384 floats given as Python lists; the time
includes reading the lists and building the flat result list on both sides (numpy: np.array of
the lists as float32, the matrix product, .ravel().tolist()). Best of several runs, in seconds;
"ratio" is our time divided by numpy's (below 2 meets the target).
"""

import argparse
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
    args = parser.parse_args()
    bench_search(args.docs, args.dim, args.queries)
    bench_matrix(1000, 10000, args.dim, args.runs)


if __name__ == "__main__":
    main()
