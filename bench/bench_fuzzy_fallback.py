"""Times the rankings of every document by fuzzy similarity: the BM25 methods when no query word
matches, the hybrid search's fallback and its dense channel, each against the same work elsewhere.

    pip install numpy
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build:python \\
        taskset -c 3 python bench/bench_fuzzy_fallback.py [--sizes 100000 1000000] [--rows 200000]

Run it pinned to one core (oneTBB and OpenBLAS follow the affinity mask). OPENBLAS_CORETYPE and
OPENBLAS_L2_SIZE, when the environment sets them, can send numpy to a slower kernel: unset them for
the run, as above; the script prints the kernel OpenBLAS chose.

bm25: the corpus of long_texts.py (20-200 Zipf words a document, median ~810 characters) and its
14- and 60-character queries, no word of which any document holds. `fuzzy_only(q, 10)`,
`get_top_n_fuzzy(q, 10)` and `get_top_n_rrf(q, 10)` of a BM25Index, against
`extract(q, docs, "ratio", None, limit=10)` on the same list; "ratio" is the method over extract
(the aim: at most 1.2).

hybrid: a HybridSearchIndex of `--rows` documents with random float32 embeddings of 384 dimensions
(a numpy array), searched with a query BM25 does not match, so that both channels rank every
document. Against a numpy full scan (`emb @ q` and an argpartition of the best 10) plus our own
`extract` top-10 on the texts; "ratio" is ours over that sum (the aim: at most 1). On the long texts
and on short ones (4-16 words of a 5,000-word Zipf vocabulary, as in bench_hybrid.py).

dense: the dense channel alone, as the fallback of an index of empty texts searched with the empty
query (every similarity is then 1.0, at no cost) and the embedding, minus the same without the
embedding, against the numpy scan; "ratio" is ours over numpy's (the aim: at most 1.5).

Milliseconds per call, the median of `--repeat` calls after one warm-up call.
"""

import argparse
import ctypes
import glob
import os
import random
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from long_texts import make_long_texts  # noqa: E402

import _velkarin as v  # noqa: E402


def openblas_kernel():
    for path in glob.glob(os.path.join(os.path.dirname(np.__file__) + ".libs", "*openblas*")):
        library = ctypes.CDLL(path)
        for name in ("scipy_openblas_get_corename64_", "openblas_get_corename64_", "openblas_get_corename"):
            if hasattr(library, name):
                function = getattr(library, name)
                function.restype = ctypes.c_char_p
                return function().decode()
    return "unknown"


def timed(call, repeat):
    call()
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return 1000 * statistics.median(times)


def short_texts(count):
    rnd = random.Random(1)
    words = [f"w{i}" for i in range(5000)]
    weights = [1 / (i + 1) for i in range(5000)]
    return [" ".join(rnd.choices(words, weights, k=rnd.randint(4, 16))) for _ in range(count)], "zzq qqz"


def extract_top10(query, docs):
    return lambda: v.extract(query, docs, "ratio", None, limit=10)


def bench_bm25(sizes, repeat):
    print("| documents | query | fuzzy_only | get_top_n_fuzzy | get_top_n_rrf | extract | ratios |")
    print("|---:|---:|---:|---:|---:|---:|---|")
    for size in sizes:
        docs, short_query, long_query = make_long_texts(size)
        index = v.BM25Index(docs)
        for query in (short_query, long_query):
            assert index.get_top_n(query, 1) == []
            methods = [
                timed(lambda: index.fuzzy_only(query, 10), repeat),
                timed(lambda: index.get_top_n_fuzzy(query, 10), repeat),
                timed(lambda: index.get_top_n_rrf(query, 10), repeat),
            ]
            extract = timed(extract_top10(query, docs), repeat)
            ratios = " / ".join(f"{m / extract:.2f}" for m in methods)
            print(f"| {size:,} | {len(query)} | " + " | ".join(f"{m:.1f}" for m in methods)
                  + f" | {extract:.1f} | {ratios} |", flush=True)
        del index, docs


def numpy_scan(embeddings, query_vector):
    def scan():
        scores = embeddings @ query_vector
        best = np.argpartition(-scores, 10)[:10]
        return best[np.argsort(-scores[best], kind="stable")]
    return scan


def bench_hybrid(rows, dim, repeat):
    rng = np.random.default_rng(7)
    embeddings = rng.standard_normal((rows, dim)).astype(np.float32)
    query_vector = rng.standard_normal(dim).astype(np.float32)
    query_list = [float(x) for x in query_vector]
    long_docs, long_query, _ = make_long_texts(rows)
    print("| texts | search | numpy scan | extract | numpy + extract | ratio |")
    print("|---|---:|---:|---:|---:|---:|")
    numpy_time = timed(numpy_scan(embeddings, query_vector), repeat)
    for name, (docs, query) in (("long", (long_docs, long_query)), ("short", short_texts(rows))):
        index = v.HybridSearchIndex(docs, embeddings)
        search = timed(lambda: index.search(query, query_list, 10), repeat)
        extract = timed(extract_top10(query, docs), repeat)
        print(f"| {name} | {search:.1f} | {numpy_time:.1f} | {extract:.1f} | {numpy_time + extract:.1f} "
              f"| {search / (numpy_time + extract):.2f} |", flush=True)
        del index
    # Empty texts and the empty query: every similarity is 1.0 at no cost, so what the embedding adds
    # is the dense channel and its ranking.
    index = v.HybridSearchIndex([""] * rows, embeddings)
    with_dense = timed(lambda: index.search("", query_list, 10), repeat)
    without = timed(lambda: index.search("", None, 10), repeat)
    channel = with_dense - without
    print()
    print("| fallback with the embedding | without | dense channel | numpy scan | ratio |")
    print("|---:|---:|---:|---:|---:|")
    print(f"| {with_dense:.1f} | {without:.1f} | {channel:.1f} | {numpy_time:.1f} | {channel / numpy_time:.2f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="*", default=[100_000, 1_000_000])
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--dim", type=int, default=384)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--skip", nargs="*", default=[], choices=["bm25", "hybrid"])
    args = parser.parse_args()
    print(f"cores allowed: {len(os.sched_getaffinity(0))}; numpy {np.__version__}, OpenBLAS kernel "
          f"{openblas_kernel()}; OPENBLAS_CORETYPE={os.environ.get('OPENBLAS_CORETYPE')} "
          f"OPENBLAS_L2_SIZE={os.environ.get('OPENBLAS_L2_SIZE')}")
    if "bm25" not in args.skip:
        bench_bm25(args.sizes, args.repeat)
        print()
    if "hybrid" not in args.skip:
        bench_hybrid(args.rows, args.dim, args.repeat)


if __name__ == "__main__":
    main()
