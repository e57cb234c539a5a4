"""BM25 calls that meet the whole corpus (get_scores, get_batch_scores, long get_top_n) on the
million-document Zipf corpus of `bench_bm25.py --scale`, against bm25s, and one build against
another.

    pip install bm25s          # the peer, for this benchmark only
    PYTHONPATH=build:python taskset -c 3 python bench/bench_bm25_full.py
    # two builds, alternately, best of each (the first is the baseline, the second this tree):
    taskset -c 3 python bench/bench_bm25_full.py --builds /path/to/baseline build:python --rounds 3

Queries: the long ones of `make_long_queries` (the words of randomly drawn documents one after
another, cut to 10, 1,000 and 10,000 words; frequent words repeat many times), the 2-5 word Zipf
mix and single rare words of `make_scaled_data`. Each cell is the best time per query over the
rounds. bm25s (numpy backend) sums each query term's postings into one array of scores; its
`get_scores(...).tolist()` is the same Python result as ours, and `retrieve(k=10)` our get_top_n.
`--only-peer` times bm25s alone, `--only-ours` our build alone (what --builds runs per build).
`--peer` times bm25s too, in turn with the builds within each round (the same core, the same
window). bm25s is called with the query's words as a list (`q.split()`), its tokenizer left out
of `get_scores`; `retrieve` is given the query through `bm25s.tokenize`, as our calls tokenize it.
`get_scores distinct words` gives bm25s each distinct word once: a different result (a repeated
word counts once), timed because it reads only the postings of the distinct terms.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

LENGTHS = (10, 1_000, 10_000)
# Queries timed per length: a long query costs up to seconds on the old build.
COUNTS = {10: 20, 1_000: 3, 10_000: 2}


def long_queries(texts):
    from bench_bm25 import make_long_queries

    return make_long_queries(texts, counts={length: COUNTS[length] for length in LENGTHS})


def per_query(fn, queries, clock=time.perf_counter):
    start = clock()
    for q in queries:
        fn(q)
    return (clock() - start) / len(queries)


def time_ours(n_docs, rounds):
    import velkarin as v
    from bench_bm25 import make_scaled_data

    texts, short, rare, _ = make_scaled_data(n_docs)
    queries = long_queries(texts)
    index = v.BM25Index(texts, 1.5, 0.75)
    allowed = [d % 2 == 0 for d in range(len(texts))]
    calls = {}
    for length, batch in queries.items():
        calls[f"get_scores {length}"] = (index.get_scores, batch)
        calls[f"get_scores_filtered {length}"] = (lambda q: index.get_scores_filtered(q, allowed), batch)
        calls[f"get_batch_scores {length}"] = (lambda q: index.get_batch_scores([q, q]), batch)
        calls[f"get_top_n {length}"] = (lambda q: index.get_top_n(q, 10), batch)
    calls["get_top_n 2-5 words"] = (lambda q: index.get_top_n(q, 10), short[:200])
    calls["get_top_n rare"] = (lambda q: index.get_top_n(q, 10), rare[:200])
    calls["get_scores 2-5 words"] = (index.get_scores, short[:10])
    best = {name: math.inf for name in calls}
    for _ in range(rounds):
        for name, (fn, batch) in calls.items():
            seconds = per_query(fn, batch)
            if name.startswith("get_batch_scores"):
                seconds /= 2
            best[name] = min(best[name], seconds)
    return best


def time_bm25s(n_docs, rounds):
    import bm25s
    from bench_bm25 import make_scaled_data  # which imports our module: PYTHONPATH names a build

    texts, short, rare, _ = make_scaled_data(n_docs)
    queries = long_queries(texts)
    retriever = bm25s.BM25(method="lucene", k1=1.5, b=0.75)
    tokens = bm25s.tokenize(texts, stopwords=None, show_progress=False)
    retriever.index(tokens, show_progress=False)
    split = {length: [q.split() for q in batch] for length, batch in queries.items()}
    calls = {}
    for length, batch in split.items():
        calls[f"get_scores {length}"] = (retriever.get_scores, batch)
        calls[f"get_scores.tolist {length}"] = (lambda q: retriever.get_scores(q).tolist(), batch)
        # Each distinct word once: another result (a repeated word counts once), and the postings
        # of the distinct terms are all it reads.
        distinct = [list(dict.fromkeys(q)) for q in batch]
        calls[f"get_scores distinct words {length}"] = (retriever.get_scores, distinct)
        calls[f"get_scores distinct words.tolist {length}"] = (lambda q: retriever.get_scores(q).tolist(), distinct)
        calls[f"retrieve k=10 {length}"] = (
            lambda q: retriever.retrieve(bm25s.tokenize([" ".join(q)], stopwords=None, show_progress=False),
                                         k=10, show_progress=False, n_threads=1), batch)
    best = {name: math.inf for name in calls}
    for _ in range(rounds):
        for name, (fn, batch) in calls.items():
            best[name] = min(best[name], per_query(fn, batch))
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--builds", nargs="*", help="PYTHONPATH of each build, timed alternately")
    parser.add_argument("--only-ours", action="store_true")
    parser.add_argument("--only-peer", action="store_true")
    parser.add_argument("--peer", action="store_true", help="bm25s too, in turn with the builds")
    args = parser.parse_args()
    if args.only_ours:
        print(json.dumps(time_ours(args.docs, args.rounds)))
        return
    if args.only_peer:
        print(json.dumps(time_bm25s(args.docs, args.rounds)))
        return
    builds = args.builds or [os.environ.get("PYTHONPATH", "")]
    runs = [("--only-ours", path) for path in builds] + ([("--only-peer", builds[-1])] if args.peer else [])
    best = [{} for _ in runs]
    # Builds (and the peer) in turn, one round each, so that a busy spell of the machine falls on all.
    for _ in range(args.rounds):
        for k, (mode, path) in enumerate(runs):
            out = subprocess.run([sys.executable, __file__, mode, "--docs", str(args.docs), "--rounds", "1"],
                                 env={**os.environ, "PYTHONPATH": path}, check=True, capture_output=True, text=True)
            for name, seconds in json.loads(out.stdout.splitlines()[-1]).items():
                best[k][name] = min(best[k].get(name, math.inf), seconds)
    if args.peer:
        print("bm25s, in turn with the builds; ms per query")
        for name, seconds in best.pop().items():
            print(f"{name:<32}{seconds * 1e3:>26.2f}")
    print(f"{len(builds)} build(s), {args.docs:,} documents, cores: {len(os.sched_getaffinity(0))}; ms per query")
    print(f"{'call':<32}" + "".join(f"{path[-24:]:>26}" for path in builds))
    for name in best[0]:
        print(f"{name:<32}" + "".join(f"{b[name] * 1e3:>26.2f}" for b in best))


if __name__ == "__main__":
    main()
