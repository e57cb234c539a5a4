"""extract and extract_one of a short (14-character) and a long (60-character) query against long
texts: 200,000 documents of 20 to 200 words (median about 810 characters, `long_texts.py`).

    PYTHONPATH=build:python taskset -c 3 python bench/bench_extract_long.py [--docs 200000] [--repeat 5]

Pin it to one core (the thread pool follows the affinity mask, so it gets one worker). Each row is
the best CPU time of `--repeat` calls, in milliseconds; "cutoff at the 10th" passes the tenth best
score of the same query as `score_cutoff`. The baseline is a Python `[len(d) for d in docs]`.
`--check` first compares each call against the pair function in a Python loop (slow: minutes).
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _velkarin as v  # noqa: E402
from long_texts import make_long_texts  # noqa: E402


def best_ms(fn, repeat):
    """Process CPU time (every thread of the pool included): on a core shared with other work, the
    wall clock counts their time too."""
    best = float("inf")
    for _ in range(repeat):
        start = time.process_time()
        fn()
        best = min(best, time.process_time() - start)
    return best * 1e3


def reference(query, docs, scorer, limit, cutoff):
    pair = getattr(v, "fuzz_" + scorer)
    scored = [(d, pair(query, d), i) for i, d in enumerate(docs)]
    kept = [m for m in scored if cutoff is None or m[1] >= cutoff]
    kept.sort(key=lambda m: (-m[1], m[2]))
    return kept[:limit]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=200_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    docs, short_query, long_query = make_long_texts(args.docs)
    print(f"{len(docs)} documents; cpus {sorted(os.sched_getaffinity(0))}")
    print(f"| call | CPU ms |\n|---|---:|")
    print(f"| `[len(d) for d in docs]` | {best_ms(lambda: [len(d) for d in docs], args.repeat):.1f} |")
    for name, query in (("14-char", short_query), ("60-char", long_query)):
        for scorer in ("ratio",):
            top = v.extract(query, docs, scorer, None, limit=10)
            tenth = top[-1][1]
            calls = [
                (f"`extract(q, docs, '{scorer}', None, limit=10)`", lambda: v.extract(query, docs, scorer, None, limit=10), 10, None),
                (f"the same, `score_cutoff` at the 10th ({tenth:.1f})",
                 lambda: v.extract(query, docs, scorer, None, limit=10, score_cutoff=tenth), 10, tenth),
                (f"`extract_one(q, docs, '{scorer}', None)`", lambda: [v.extract_one(query, docs, scorer, None)], 1, None),
            ]
            for label, call, limit, cutoff in calls:
                if args.check:
                    assert call() == reference(query, docs, scorer, limit, cutoff), label
                print(f"| {name} query: {label} | {best_ms(call, args.repeat):.1f} |")


if __name__ == "__main__":
    main()
