"""Seconds from a SIGINT to the KeyboardInterrupt across the whole of a long BM25 query.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python taskset -c 6 python bench/bench_interrupt_bm25.py
    PYTHONPATH=build:python taskset -c 6 python bench/bench_interrupt_bm25.py --docs 200000 --only get_top_n

The corpus is that of `bench_bm25.py --scale` (Zipf words, 20 to 200 a document; a million
documents by default); the long queries are the words of randomly drawn documents, one after
another, cut to 100,000 words (and to a million for one call); `get_scores` and `get_batch_scores`
(three such queries) score every document. Each call is first timed without a
signal, then interrupted at several points spread over that time: another process sends SIGINT
(as a terminal's Ctrl-C does: a thread of this one would wait for the interpreter lock, which the
calls hold), and the time from the signal to the exception is printed for each point, with the
worst; a star marks a call that ran to its end and raised only once it had returned, "lost" a
signal that raised nothing within ten seconds of the call's end. After the last point the same
index answers a small query, compared with its answer before.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

from bench_bm25 import make_scaled_data

# Points of the call at which the signal is sent, as fractions of its uninterrupted time.
FRACTIONS = (0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9)

# Waits for a delay on each line of its input, sends SIGINT to the given process after it and
# prints the moment it did (the monotonic clock is shared by the processes of one machine).
SENDER = """
import os, signal, sys, time
for line in sys.stdin:
    time.sleep(float(line))
    sent = time.monotonic()
    os.kill(int(sys.argv[1]), signal.SIGINT)
    print(sent, flush=True)
"""


def long_query(texts, words, seed=17):
    import numpy as np

    rng = np.random.default_rng(seed)
    drawn = []
    while len(drawn) < words:
        drawn.extend(texts[int(rng.integers(len(texts)))].split())
    return " ".join(drawn[:words])


def calls(texts, query, million, hybrid):
    """(name, long call, small call) for each interrupted call."""
    import velkarin as v

    index = v.BM25Index(texts, 1.5, 0.75)
    phrase = " ".join(query.split()[:2_000])
    allowed = [d % 2 == 0 for d in range(len(texts))]
    small = texts[7]
    every = [
        ("get_top_n", lambda: index.get_top_n(query, 10), lambda: index.get_top_n(small, 3)),
        ("get_top_n, a million words", lambda: index.get_top_n(million, 10), lambda: index.get_top_n(small, 3)),
        ("get_top_n_filtered (half allowed)", lambda: index.get_top_n_filtered(query, 10, allowed),
         lambda: index.get_top_n_filtered(small, 3, allowed)),
        ("get_top_n_fuzzy", lambda: index.get_top_n_fuzzy(query, 10), lambda: index.get_top_n_fuzzy(small, 3)),
        ("get_top_n_rrf", lambda: index.get_top_n_rrf(query, 10), lambda: index.get_top_n_rrf(small, 3)),
        ("get_top_n_rrf_filtered (half allowed)", lambda: index.get_top_n_rrf_filtered(query, 10, allowed=allowed),
         lambda: index.get_top_n_rrf_filtered(small, 3, allowed=allowed)),
        # Each document the phrase boost weighs goes through the query's pairs: a shorter query.
        (f"get_top_n_phrase, {len(phrase.split()):,} words", lambda: index.get_top_n_phrase(phrase, 10),
         lambda: index.get_top_n_phrase(small, 3)),
    ]
    # Whole-corpus scores: the corpus in parts on the pool, each part a run of the query's tokens.
    every += [
        ("get_scores", lambda: index.get_scores(query), lambda: index.get_scores(small)[:50]),
        ("get_batch_scores, 3 queries", lambda: index.get_batch_scores([query, query, query]),
         lambda: index.get_batch_scores([small])[0][:50]),
    ]
    yield from every
    if hybrid:
        del index
        hybrid_index = v.HybridSearchIndex(texts)
        yield ("HybridSearchIndex.search", lambda: hybrid_index.search(query, n=10),
               lambda: hybrid_index.search(small, n=3))
        yield ("HybridSearchIndex.search_filtered (half allowed)",
               lambda: hybrid_index.search_filtered(query, n=10, allowed=allowed),
               lambda: hybrid_index.search_filtered(small, n=3, allowed=allowed))


def interrupted_at(sender, long_call, delay):
    """(seconds from the signal to the KeyboardInterrupt, whether the call ran to its end first):
    a call that never stops raises only once it has returned."""
    sender.stdin.write(f"{delay}\n")
    sender.stdin.flush()
    ran_to_end = False
    try:
        long_call()
        ran_to_end = True
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline:
            time.sleep(0.001)
        float(sender.stdout.readline())
        return None, True
    except KeyboardInterrupt:
        raised = time.monotonic()
    # Read only once the exception has come: a signal that arrives during a read would leave the
    # line half read or read twice.
    return raised - float(sender.stdout.readline()), ran_to_end


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=1_000_000)
    parser.add_argument("--words", type=int, default=100_000)
    parser.add_argument("--only", help="run the calls whose name contains this text")
    parser.add_argument("--no-hybrid", action="store_true", help="skip the hybrid index (a second build)")
    parser.add_argument("--fractions", type=float, nargs="+", default=FRACTIONS,
                        help="the points of the call at which the signal is sent (0.99: near its end, where the "
                             "calling thread waits for the pool's last parts)")
    args = parser.parse_args()
    # Started in the background, the interpreter may have found SIGINT ignored and kept it so.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    texts = make_scaled_data(args.docs)[0]
    query = long_query(texts, args.words)
    million = long_query(texts, 10 * args.words)
    print(f"{len(texts):,} documents; the query: {args.words:,} words, {len(set(query.split())):,} distinct; "
          f"cores available: {len(os.sched_getaffinity(0))}")
    sender = subprocess.Popen([sys.executable, "-c", SENDER, str(os.getpid())], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    points = " ".join(f"{f:>5.0%} " for f in args.fractions)
    print(f"{'call':<50} {'whole':>7}  signal to raise (ms) at {points}   worst  answers after")
    for name, long_call, small_call in calls(texts, query, million, not args.no_hybrid):
        if args.only and args.only not in name:
            continue
        before = small_call()
        start = time.perf_counter()
        long_call()
        whole = time.perf_counter() - start
        answers = [interrupted_at(sender, long_call, whole * fraction) for fraction in args.fractions]
        cells = " ".join(" lost " if s is None else f"{s * 1e3:>5.0f}{'*' if ended else ' '}" for s, ended in answers)
        worst = max(s for s, _ in answers if s is not None)
        same = "correctly" if small_call() == before else "WRONG"
        print(f"{name:<50} {whole:>6.2f}s  {' ' * 24}{cells} {worst * 1e3:>6.0f}  {same}", flush=True)
    sender.stdin.close()
    sender.wait()


if __name__ == "__main__":
    main()
