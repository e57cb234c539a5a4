"""Seconds from a SIGINT to the KeyboardInterrupt, for each family of long native calls.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_interrupt.py            # the sizes below
    PYTHONPATH=build:python python bench/bench_interrupt.py --scale 0.2 --full

Each family runs in a process of its own: the inputs are built, SIGINT is sent to the process
0.3 s (`--delay`) into the long call, and the time from the signal to the exception is measured;
then the same object (or function) answers a small call, which is compared with the answer it gave
before the interrupted call. `--full` also times the call without a signal (as long as it takes).
`--scale` shrinks the element counts (the query side of each family) for a shared machine.

A signal late in a call that builds a very large result list (cosine_similarity_matrix, cdist,
get_batch_scores) is answered as soon, but the exception then waits for the interpreter to free the
part of the list already made: up to about 0.7 s for the 100 million floats of the cosine matrix.
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import time

SIGNAL_DELAY = 0.3

# Sleeps, sends SIGINT to the given process and prints the moment it did (the monotonic clock is
# shared by the processes of one machine).
SENDER = """
import os, signal, sys, time
time.sleep(float(sys.argv[2]))
sent = time.monotonic()
os.kill(int(sys.argv[1]), signal.SIGINT)
print(sent)
"""


def words(rng, count, low, high, alphabet="abcdefghijklmnopqrstuvwxyz "):
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(low, high))) for _ in range(count)]


def unit_rows(rng, count, dim):
    import numpy as np

    rows = np.random.default_rng(rng.randrange(1 << 30)).standard_normal((count, dim)).astype(np.float32)
    return rows / np.linalg.norm(rows, axis=1, keepdims=True)


# Each family: (sizes text, setup(scale) -> (long call, small call)).
def cdist_wratio(scale):
    import velkarin as v

    rng = random.Random(1)
    choices = words(rng, 20_000, 10, 40)
    queries = choices[: int(2_000 * scale)]
    return (lambda: v.cdist(queries, choices, "wratio", None),
            lambda: v.cdist(queries[:3], choices[:4], "wratio", None))


def cdist_square(scale):
    import velkarin as v

    rng = random.Random(2)
    texts = words(rng, 5_000, 30, 80)
    queries = texts[: int(5_000 * scale)]
    return (lambda: v.cdist(queries, texts, "token_set_ratio", None),
            lambda: v.cdist(queries[:3], texts[:4], "token_set_ratio", None))


def extract_parallel(scale):
    import velkarin as v

    rng = random.Random(3)
    choices = words(rng, int(400_000 * scale), 100, 300)
    query = choices[7][:60]
    return (lambda: v.extract(query, choices, "partial_ratio", None, limit=5),
            lambda: v.extract(query, choices[:40], "partial_ratio", None, limit=2))


def batch_scores(scale):
    import velkarin as v

    rng = random.Random(4)
    vocabulary = words(rng, 3_000, 3, 9, "abcdefghij")
    weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
    documents = [" ".join(rng.choices(vocabulary, weights, k=12)) for _ in range(200_000)]
    queries = [" ".join(rng.choices(vocabulary[:200], k=40)) for _ in range(int(2_000 * scale))]
    index = v.BM25Index(documents)
    return (lambda: index.get_batch_scores(queries),
            lambda: [row[:5] for row in index.get_batch_scores(queries[:2])])


def cosine_matrix(scale):
    import velkarin as v

    rng = random.Random(5)
    a = unit_rows(rng, int(1_000 * scale), 64)
    b = unit_rows(rng, 100_000, 64)
    return (lambda: v.cosine_similarity_matrix(a, b),
            lambda: v.cosine_similarity_matrix(a[:2], b[:3]))


def join_dense(scale):
    import velkarin as v

    rng = random.Random(6)
    vocabulary = words(rng, 2_000, 3, 8)
    source_texts = [" ".join(rng.choice(vocabulary) for _ in range(4)) for _ in range(int(20_000 * scale))]
    target_texts = [" ".join(rng.choice(vocabulary) for _ in range(4)) for _ in range(100_000)]
    joiner = v.MultiJoiner()
    joiner.add_array("src", texts=source_texts, dense=unit_rows(rng, len(source_texts), 64))
    joiner.add_array("tgt", texts=target_texts, dense=unit_rows(rng, len(target_texts), 64))
    check = v.MultiJoiner()
    check.add_array("src", texts=source_texts[:3])
    check.add_array("tgt", texts=target_texts[:50])
    # The interrupted object itself answers afterwards: a pair of its arrays joins as before.
    return (lambda: joiner.join_pair("src", "tgt", n=5),
            lambda: (check.join_pair("src", "tgt", n=2), joiner.num_arrays))


def long_pair(scale, length):
    rng = random.Random(7)
    size = int(length * scale)
    return "".join(rng.choices("abcd", k=size)), "".join(rng.choices("abcd", k=size))


def pair_metric(name, length, **kwargs):
    def setup(scale):
        import velkarin as v

        metric = getattr(v, name)
        a, b = long_pair(scale, length)
        return (lambda: metric(a, b, **kwargs), lambda: metric("kitten", "sitting", **kwargs))

    return setup


def bktree_dedupe(scale):
    import velkarin as v

    rng = random.Random(8)
    tree = v.BKTree()
    for word in words(rng, 300, 3, 12, "abcdefghijklmnopqrstuvwxyz"):
        tree.insert(word)
    items = words(rng, int(40_000 * scale), 3, 12, "abcdefghijklmnopqrstuvwxyz")
    # The interrupted tree lists the same values in the same order as before the call.
    return (lambda: tree.dedupe(items, 3), tree.all_values)


def bktree_insert(scale):
    import velkarin as v

    root, text = long_pair(scale, 600_000)
    tree = v.BKTree()
    tree.insert(root)
    return (lambda: tree.insert(text), tree.all_values)


def default_process_text(scale, ascii_only):
    import velkarin as v

    unit = "Hello World, foo-bar! " if ascii_only else "Hello W\u00f6rld \u03a3\u039f\u03a3 \u00df, "
    text = unit * int(8_000_000 * scale)
    return (lambda: v.default_process(text), lambda: v.default_process(text[:40]))


FAMILIES = {
    "cdist 2000 x 20000 wratio": cdist_wratio,
    "cdist 5000 x 5000 token_set_ratio": cdist_square,
    "extract 1 x 400000 partial_ratio": extract_parallel,
    "get_batch_scores 2000 x 200000": batch_scores,
    "cosine_similarity_matrix 1000 x 100000 x 64": cosine_matrix,
    "join_pair 20000 x 100000, dense 64": join_dense,
    "levenshtein_distance 600000 x 600000": pair_metric("levenshtein_distance", 600_000),
    "levenshtein_distance weighted 60000": pair_metric("levenshtein_distance", 60_000, weights=(1, 1, 3)),
    "indel_distance 600000 x 600000": pair_metric("indel_distance", 600_000),
    "osa_distance 60000 x 60000": pair_metric("osa_distance", 60_000),
    "damerau_levenshtein_distance 60000": pair_metric("damerau_levenshtein_distance", 60_000),
    "gotoh_distance 60000 x 60000": pair_metric("gotoh_distance", 60_000),
    "jaro_similarity 600000 x 600000": pair_metric("jaro_similarity", 600_000),
    "levenshtein_editops 30000 x 30000": pair_metric("levenshtein_editops", 30_000),
    "BKTree.dedupe 40000 words, threshold 3": bktree_dedupe,
    "BKTree.insert 600000 chars": bktree_insert,
    "default_process 176 MB ASCII": lambda scale: default_process_text(scale, True),
    "default_process 176M chars, Unicode": lambda scale: default_process_text(scale, False),
}


def child(name, scale, full, delay):
    long_call, small_call = FAMILIES[name](scale)
    before = small_call()
    report = {}
    if full:
        start = time.perf_counter()
        long_call()
        report["full"] = time.perf_counter() - start
    # The signal comes from another process, as a terminal's Ctrl-C does: a thread of this one
    # would wait for the interpreter lock that several of these calls hold throughout.
    sender = subprocess.Popen(
        [sys.executable, "-c", SENDER, str(os.getpid()), str(delay)], stdout=subprocess.PIPE, text=True)
    try:
        long_call()
        report["latency"] = None
        sender.wait()  # a call shorter than the delay: the signal must not escape
        time.sleep(0.1)
    except KeyboardInterrupt:
        raised = time.monotonic()
        report["latency"] = raised - float(sender.communicate()[0])
    sender.wait()
    report["same"] = small_call() == before
    print(json.dumps(report))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--delay", type=float, default=SIGNAL_DELAY, help="seconds into the call (default 0.3)")
    parser.add_argument("--family", help=argparse.SUPPRESS)
    parser.add_argument("--only", help="run the families whose name contains this text")
    args = parser.parse_args()
    if args.family:
        child(args.family, args.scale, args.full, args.delay)
        return
    print(f"cores available: {len(os.sched_getaffinity(0))}, scale {args.scale}")
    print(f"{'call':<46} {'uninterrupted':>14} {'signal to raise':>16}  answers after")
    for name in FAMILIES:
        if args.only and args.only not in name:
            continue
        command = [sys.executable, __file__, "--family", name, "--scale", str(args.scale), "--delay", str(args.delay)]
        report = json.loads(subprocess.run(command + (["--full"] if args.full else []), check=True,
                                           capture_output=True, text=True).stdout)
        full = f"{report['full']:.2f} s" if "full" in report else "-"
        latency = "not raised" if report["latency"] is None else f"{report['latency']:.3f} s"
        same = "correctly" if report["same"] else "WRONG"
        print(f"{name:<46} {full:>14} {latency:>16}  {same}")


if __name__ == "__main__":
    main()
