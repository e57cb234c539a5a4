"""BM25 indexes against bm25s and rank_bm25 on a generated Zipf corpus.

The peers are needed for this benchmark only, never by the library or its tests:

    pip install bm25s rank_bm25
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_bm25.py

Corpus: --docs documents (default 100,000) of 20 to 200 tokens drawn from a Zipf vocabulary of
50,000 words (fixed seed); --queries queries (default 1,000) of 2 to 5 words from the same law.
Every library gets the same token lists (we get the documents joined by blanks, which our plain
tokenizer splits back into exactly those tokens: build times include our tokenization).

Timed: build; get_top_n(query, 10) per query; batch scoring of all queries; and our fusion
methods (get_top_n_rrf, get_top_n_fuzzy, get_top_n_phrase, the phrase boost on two very frequent
terms). rank_bm25 is pure Python and slow: its query timings run on --rank-queries queries
(default 20) and are reported per query, so the ratios stay comparable.

Cross-checks (where the formulas coincide): our Okapi divided by (k1 + 1) against bm25s "lucene"
on every document (bm25s keeps float32 scores); our BM25L and BM25Plus against bm25s "bm25l" and
"bm25+" on the documents that hold every query term (bm25s also adds the variant's floor to the
documents without a term). rank_bm25 departs from these formulas (Okapi idf, BM25L's extra tf
factor) and is only timed.
"""

import argparse
import math
import random
import time

import _velkarin as v

K1, B = 1.5, 0.75


def zipf_sampler(rng, vocabulary, exponent=1.07):
    weights = [1.0 / (rank + 1) ** exponent for rank in range(len(vocabulary))]
    cumulative, total = [], 0.0
    for w in weights:
        total += w
        cumulative.append(total)
    return lambda k: rng.choices(vocabulary, cum_weights=cumulative, k=k)


def make_data(n_docs, n_queries, seed=7):
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = set()
    while len(vocabulary) < 50_000:
        vocabulary.add("".join(rng.choices(letters, k=rng.randint(3, 10))))
    vocabulary = sorted(vocabulary)
    rng.shuffle(vocabulary)
    draw = zipf_sampler(rng, vocabulary)
    docs = [draw(rng.randint(20, 200)) for _ in range(n_docs)]
    queries = [draw(rng.randint(2, 5)) for _ in range(n_queries)]
    return docs, queries, vocabulary


def best_of(fn, repeat=3, clock=time.perf_counter):
    best = math.inf
    result = None
    for _ in range(repeat):
        start = clock()
        result = fn()
        best = min(best, clock() - start)
    return best, result


def per_query(fn, queries, repeat=2, clock=time.perf_counter):
    seconds, _ = best_of(lambda: [fn(q) for q in queries], repeat, clock)
    return seconds / max(len(queries), 1)


def row(label, ours, peers):
    cells = [f"{label:<34}", f"{ours * 1e3:>10.3f}"]
    for name, value in peers:
        if value is None:
            cells.append(f"{name}: -")
        else:
            cells.append(f"{name} {value * 1e3:>10.3f} ({value / ours:>6.1f}x)")
    print(" | ".join(cells))


def cross_check(ours, peer_scores, doc_filter=None, scale=1.0):
    worst = 0.0
    checked = 0
    for d, (a, b) in enumerate(zip(ours, peer_scores)):
        if doc_filter is not None and not doc_filter(d):
            continue
        a = max(a, 0.0) / scale
        b = float(b)
        worst = max(worst, abs(a - b) / max(abs(a), 1e-6))
        checked += 1
    return worst, checked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=100_000)
    parser.add_argument("--queries", type=int, default=1_000)
    parser.add_argument("--rank-queries", type=int, default=20)
    parser.add_argument("--skip-rank-build", action="store_true", help="time rank_bm25 on a tenth and scale")
    args = parser.parse_args()

    docs, queries, vocabulary = make_data(args.docs, args.queries)
    texts = [" ".join(d) for d in docs]
    query_texts = [" ".join(q) for q in queries]
    print(f"corpus: {len(docs)} documents, {sum(map(len, docs))} tokens; {len(queries)} queries")
    print("milliseconds (lower is better); (Nx) = peer time / our time\n")

    build_ours, index = best_of(lambda: v.BM25Index(texts, K1, B), 1)

    try:
        import bm25s
    except ImportError:
        bm25s = None
        print("(bm25s not installed: skipped)")
    try:
        import rank_bm25
    except ImportError:
        rank_bm25 = None
        print("(rank_bm25 not installed: skipped)")

    peers_build = []
    retriever = None
    if bm25s:
        def build_bm25s(method="lucene"):
            r = bm25s.BM25(method=method, k1=K1, b=B)
            r.index(docs, show_progress=False)
            return r

        seconds, retriever = best_of(build_bm25s, 1)
        peers_build.append(("bm25s", seconds))
    okapi_rank = None
    if rank_bm25:
        if args.skip_rank_build:
            tenth = max(len(docs) // 10, 1)
            seconds, _ = best_of(lambda: rank_bm25.BM25Okapi(docs[:tenth], k1=K1, b=B), 1)
            seconds *= len(docs) / tenth
            okapi_rank = rank_bm25.BM25Okapi(docs[:tenth], k1=K1, b=B)
            peers_build.append(("rank_bm25 (scaled)", seconds))
        else:
            seconds, okapi_rank = best_of(lambda: rank_bm25.BM25Okapi(docs, k1=K1, b=B), 1)
            peers_build.append(("rank_bm25", seconds))
    row("build", build_ours, peers_build)

    top_ours = per_query(lambda q: index.get_top_n(q, 10), query_texts)
    peers_top = []
    if retriever:
        peers_top.append(("bm25s", per_query(lambda q: retriever.retrieve([q], k=10, show_progress=False), queries)))
    if okapi_rank:
        subset = queries[: args.rank_queries]
        rank_docs = docs if not args.skip_rank_build else docs[: len(docs) // 10]
        peers_top.append(("rank_bm25", per_query(lambda q: okapi_rank.get_top_n(q, rank_docs, 10), subset, 1)))
    row("get_top_n(q, 10) per query", top_ours, peers_top)

    # In chunks: a thousand full score lists of 100,000 floats would hold 100 million Python floats.
    chunks = [query_texts[i : i + 50] for i in range(0, len(query_texts), 50)]
    batch_ours, _ = best_of(lambda: [len(index.get_batch_scores(chunk)) for chunk in chunks], 2)
    peers_batch = []
    if retriever:
        seconds, _ = best_of(lambda: [len(retriever.get_scores(q)) for q in queries], 2)
        peers_batch.append(("bm25s get_scores", seconds / len(queries)))
        seconds, _ = best_of(lambda: retriever.retrieve(queries, k=10, show_progress=False, n_threads=-1), 2)
        peers_batch.append(("bm25s retrieve k=10 batch", seconds / len(queries)))
    if okapi_rank:
        subset = queries[: args.rank_queries]
        peers_batch.append(("rank_bm25 get_scores", per_query(okapi_rank.get_scores, subset, 1)))
    row("batch scores, per query", batch_ours / len(queries), peers_batch)
    print(f"  our get_batch_scores throughput: {len(queries) / batch_ours:,.0f} queries/s "
          f"(full score lists of {len(docs):,} Python floats per query; bm25s returns numpy arrays)")
    native, _ = best_of(lambda: [len(index.get_top_n(q, 10)) for q in query_texts], 1)
    print(f"  scoring without the float lists (get_top_n loop): {len(queries) / native:,.0f} queries/s")

    print("\nfusion methods of ours, per query:")
    for label, fn in [
        ("get_top_n_rrf(q, 10)", lambda q: index.get_top_n_rrf(q, 10)),
        ("get_top_n_fuzzy(q, 10)", lambda q: index.get_top_n_fuzzy(q, 10)),
        ("get_top_n_phrase(q, 10)", lambda q: index.get_top_n_phrase(q, 10)),
        ("get_scores(q)", lambda q: index.get_scores(q)),
    ]:
        print(f"  {label:<28} {per_query(fn, query_texts[:200]) * 1e3:>9.3f} ms")
    frequent = f"{vocabulary[0]} {vocabulary[1]}"
    seconds, _ = best_of(lambda: index.get_top_n_phrase(frequent, 10), 3)
    print(f"  phrase boost, two most frequent terms ({frequent!r}): {seconds * 1e3:.3f} ms")

    if bm25s:
        print("\nscore cross-checks against bm25s (max relative difference):")
        lucene = retriever
        check_queries = [list(dict.fromkeys(q)) for q in queries[:5]]
        for q in check_queries:
            worst, checked = cross_check(index.get_scores(" ".join(q)), lucene.get_scores(q), scale=K1 + 1.0)
            print(f"  okapi / (k1+1) vs lucene, {' '.join(q)!r}: {worst:.2e} over {checked} documents")
        for ours_cls, method, delta in [(v.BM25L, "bm25l", 0.5), (v.BM25Plus, "bm25+", 1.0)]:
            sub_docs = docs[:20_000]
            ours = ours_cls([" ".join(d) for d in sub_docs], K1, B, delta)
            peer = bm25s.BM25(method=method, k1=K1, b=B, delta=delta)
            peer.index(sub_docs, show_progress=False)
            sets = [set(d) for d in sub_docs]
            for q in check_queries[:3]:
                holds_all = lambda d, q=q: all(t in sets[d] for t in q)
                worst, checked = cross_check(ours.get_scores(" ".join(q)), peer.get_scores(q), holds_all)
                print(f"  {ours_cls.__name__} vs {method} (first 20,000 docs), {' '.join(q)!r}: "
                      f"{worst:.2e} over {checked} documents holding every term")


# --- at scale, against tantivy ----------------------------------------------------------------------
#
#     pip install tantivy numpy     (benchmark only)
#     taskset -c 3 env PYTHONPATH=build:python python bench/bench_bm25.py --scale 10000 100000 1000000
#
# `--scale --cpu 100000 1000000` times the calling thread's CPU time instead of wall time, best of
# three passes, which a busy machine disturbs far less.
#
# Each (library, size) runs in a process of its own, so that the index memory is the growth of
# that process's resident set over the build. The corpus follows the same law as above (50,000
# words, Zipf exponent 1.07, 20 to 200 words a document) drawn with numpy, which makes a million
# documents in seconds; every process draws the same corpus from the same seed.


def make_scaled_data(n_docs, n_queries=200, seed=11):
    import numpy as np
    from long_texts import draw_zipf_corpus

    rng = np.random.default_rng(seed)
    vocabulary, cumulative, words, ranks, texts = draw_zipf_corpus(rng, n_docs)
    query_ranks = np.minimum(np.searchsorted(cumulative, rng.random(5 * n_queries)), len(vocabulary) - 1)
    query_lengths = rng.integers(2, 6, n_queries)
    queries = [" ".join(words[query_ranks[5 * i : 5 * i + query_lengths[i]]]) for i in range(n_queries)]
    # Rare terms: words ranked between 40,000 and 50,000 that the corpus holds.
    counts = np.bincount(ranks, minlength=len(vocabulary))
    rare = [vocabulary[r] for r in range(40_000, 50_000) if counts[r] > 0][:n_queries]
    frequent = f"{vocabulary[0]} {vocabulary[1]}"
    return texts, queries, rare, frequent


# Long queries ("more like this"): the words of randomly drawn documents, one document after
# another, cut to the length; how many of each length are timed.
LONG_QUERIES = {10: 50, 100: 10, 1_000: 3}


def make_long_queries(texts, seed=13, counts=None):
    """`counts` queries of each length (LONG_QUERIES by default), each the words of randomly drawn
    texts one after another."""
    import numpy as np

    rng = np.random.default_rng(seed)
    queries = {}
    for length, count in (counts or LONG_QUERIES).items():
        batch = []
        for _ in range(count):
            words = []
            while len(words) < length:
                words.extend(texts[int(rng.integers(len(texts)))].split())
            batch.append(" ".join(words[:length]))
        queries[length] = batch
    return queries


def resident_bytes():
    with open("/proc/self/statm") as statm:
        import os

        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measure_scaled(library, n_docs, cpu=False):
    import gc
    import json

    texts, queries, rare, frequent = make_scaled_data(n_docs)
    long_queries = make_long_queries(texts)
    gc.collect()
    before = resident_bytes()
    figures = {"library": library, "docs": n_docs, "text_mib": sum(map(len, texts)) / 2**20}
    start = time.perf_counter()
    if library == "velkarin":
        index = v.BM25Index(texts, K1, B)
        figures["build_s"] = time.perf_counter() - start
        figures["index_mib"] = (resident_bytes() - before) / 2**20
        top = lambda q: index.get_top_n(q, 10)
        timed = {
            "mix_ms": (top, queries),
            "rare_ms": (top, rare),
            "phrase_ms": (lambda q: index.get_top_n_phrase(q, 10), queries[:50]),
            "rrf_ms": (lambda q: index.get_top_n_rrf(q, 10), queries[:50]),
            "fuzzy_ms": (lambda q: index.get_top_n_fuzzy(q, 10), queries[:50]),
            "phrase_frequent_ms": (lambda q: index.get_top_n_phrase(q, 10), [frequent]),
        }
        for length, batch in long_queries.items():
            timed[f"words{length}_ms"] = (top, batch)
        timed["phrase_words100_ms"] = (lambda q: index.get_top_n_phrase(q, 10), long_queries[100][:3])
    else:
        import tantivy

        builder = tantivy.SchemaBuilder()
        builder.add_text_field("body", stored=True)
        schema = builder.build()
        tindex = tantivy.Index(schema)
        writer = tindex.writer(heap_size=1_000_000_000, num_threads=1)
        for text in texts:
            writer.add_document(tantivy.Document(body=text))
        writer.commit()
        writer.wait_merging_threads()
        tindex.reload()
        searcher = tindex.searcher()
        figures["build_s"] = time.perf_counter() - start
        figures["index_mib"] = (resident_bytes() - before) / 2**20

        def top(q):
            hits = searcher.search(tindex.parse_query(q, ["body"]), 10).hits
            return [searcher.doc(address)["body"][0] for _, address in hits]

        timed = {"mix_ms": (top, queries), "rare_ms": (top, rare)}
        for length, batch in long_queries.items():
            timed[f"words{length}_ms"] = (top, batch)
    for label, (fn, batch) in timed.items():
        if cpu:
            figures[label] = per_query(fn, batch, 3, time.thread_time) * 1e3
        else:
            figures[label] = per_query(fn, batch) * 1e3
    print(json.dumps(figures))


def scaled_table(sizes, cpu=False):
    import json
    import subprocess
    import sys

    rows = []
    for n_docs in sizes:
        for library in ("velkarin", "tantivy"):
            out = subprocess.run(
                [sys.executable, __file__, "--measure", library, str(n_docs)] + (["--cpu"] if cpu else []),
                capture_output=True,
                text=True,
                check=True,
            ).stdout
            rows.append(json.loads(out.strip().splitlines()[-1]))
            print(json.dumps(rows[-1]), flush=True)
    columns = ["build_s", "index_mib", "mix_ms", "rare_ms", "words10_ms", "words100_ms", "words1000_ms", "phrase_ms",
               "phrase_words100_ms", "rrf_ms", "fuzzy_ms", "phrase_frequent_ms"]
    print("\n| library | docs | " + " | ".join(columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for r in rows:
        cells = [f"{r[c]:.3f}" if c in r else "-" for c in columns]
        print(f"| {r['library']} | {r['docs']:,} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    import sys

    if len(sys.argv) >= 2 and sys.argv[1] == "--measure":
        measure_scaled(sys.argv[2], int(sys.argv[3]), "--cpu" in sys.argv[4:])
    elif len(sys.argv) >= 2 and sys.argv[1] == "--scale":
        cpu = "--cpu" in sys.argv[2:]
        sizes = [int(size) for size in sys.argv[2:] if size != "--cpu"]
        scaled_table(sizes or [10_000, 100_000, 1_000_000], cpu)
    else:
        main()
