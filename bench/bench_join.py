"""Rows per second of MultiJoiner.join_pair: 2,000 source texts against 20,000 target texts.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_join.py
    PYTHONPATH=build:python taskset -c 0 python bench/bench_join.py

Two runs: the text channel alone, then text and dense (128 dimensions). Texts are short
product-like names drawn from a fixed vocabulary (fixed seed), so BM25 finds real candidates;
the vectors are random unit vectors. A cell is the best of several runs. Run once pinned to one
core and once on all cores; the speed-up is the ratio of the two rows-per-second figures.
"""

import argparse
import math
import os
import random
import time

import _velkarin as v

SOURCES = 2_000
TARGETS = 20_000
DIM = 128
WORDS = [
    "alpha", "beta", "gamma", "delta", "steel", "cable", "bolt", "nut", "washer", "pipe", "valve",
    "pump", "motor", "gear", "belt", "chain", "spring", "screw", "bracket", "hinge", "lamp", "switch",
    "socket", "plug", "fuse", "relay", "sensor", "filter", "hose", "clamp", "seal", "ring", "plate",
    "panel", "frame", "rail", "wheel", "axle", "bearing", "shaft",
]
WORDS += [f"{w}{i}" for w in WORDS for i in range(25)]


def name(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 5)))


def unit_vector(rng):
    values = [rng.gauss(0.0, 1.0) for _ in range(DIM)]
    norm = math.sqrt(sum(x * x for x in values))
    return [x / norm for x in values]


def run(label, joiner, n, repeats):
    best = math.inf
    rows = 0
    for _ in range(repeats):
        start = time.perf_counter()
        rows = len(joiner.join_pair("src", "tgt", n=n))
        best = min(best, time.perf_counter() - start)
    print(f"{label:<18} {rows:>8} rows  {best:8.3f} s  {rows / best:>12,.0f} rows/s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    rng = random.Random(42)
    source_texts = [name(rng) for _ in range(SOURCES)]
    target_texts = [name(rng) for _ in range(TARGETS)]
    print(f"cores available: {len(os.sched_getaffinity(0))}")

    text = v.MultiJoiner(sparse_weight=0.0, dense_weight=0.0)
    text.add_array("src", texts=source_texts)
    text.add_array("tgt", texts=target_texts)
    run("text", text, args.n, args.repeats)

    source_vectors = [unit_vector(rng) for _ in range(SOURCES)]
    target_vectors = [unit_vector(rng) for _ in range(TARGETS)]
    both = v.MultiJoiner(sparse_weight=0.0)
    both.add_array("src", texts=source_texts, dense=source_vectors)
    both.add_array("tgt", texts=target_texts, dense=target_vectors)
    run("text + dense 128", both, args.n, args.repeats)


if __name__ == "__main__":
    main()
