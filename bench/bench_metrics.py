"""Times levenshtein_distance and indel_normalized_similarity against peer packages.

The peers are needed for this benchmark only, never by the library or its tests:

    pip install editdistance polyleven jellyfish
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_metrics.py

Every function runs on the same generated pairs (fixed seed). A cell is the best of several runs
over all pairs, in microseconds per call; "ratio" is the fastest peer's time divided by ours, so
above 1 means we are faster. The peers offer no Indel distance, so indel_normalized_similarity is
set against the peers' Levenshtein on the same pairs, as the nearest thing they compute.
A missing peer is reported and left out.
"""

import argparse
import importlib
import random
import time

import _velkarin as v

ASCII = "abcdefghijklmnopqrstuvwxyz"
NON_ASCII = "абвгдежзийклмнопрстуфхцчшщэюяéèàç"

# (label, alphabet, shortest, longest, pairs)
CLASSES = [
    ("short ascii 8-16", ASCII, 8, 16, 2000),
    ("medium ascii 64-100", ASCII, 64, 100, 500),
    ("long ascii 1000-5000", ASCII, 1000, 5000, 12),
    ("short non-ascii 8-16", NON_ASCII, 8, 16, 2000),
    ("medium non-ascii 64-100", NON_ASCII, 64, 100, 500),
    ("long non-ascii 1000-5000", NON_ASCII, 1000, 5000, 12),
]


def peers():
    found = {}
    for module, attribute in (
        ("editdistance", "eval"),
        ("polyleven", "levenshtein"),
        ("jellyfish", "levenshtein_distance"),
    ):
        try:
            found[module] = getattr(importlib.import_module(module), attribute)
        except ImportError:
            print(f"(peer {module} not installed: skipped)")
    return found


def make_pairs(rng, alphabet, shortest, longest, count):
    """Pairs that share most of their text, as near-duplicates do, with random edits between."""
    pairs = []
    for _ in range(count):
        a = [rng.choice(alphabet) for _ in range(rng.randint(shortest, longest))]
        b = list(a)
        for _ in range(max(1, len(b) // 5)):
            position = rng.randrange(len(b))
            b[position] = rng.choice(alphabet)
        start = rng.randrange(len(b))
        del b[start : start + len(b) // 10]
        while len(b) < shortest:
            b.append(rng.choice(alphabet))
        pairs.append(("".join(a), "".join(b)))
    return pairs


def per_call(function, pairs, budget):
    """Best time per call over repeated passes, within roughly `budget` seconds."""
    best = float("inf")
    spent = 0.0
    runs = 0
    while runs < 3 or (spent < budget and runs < 20):
        start = time.perf_counter()
        for a, b in pairs:
            function(a, b)
        elapsed = time.perf_counter() - start
        best = min(best, elapsed)
        spent += elapsed
        runs += 1
    return best / len(pairs) * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--budget", type=float, default=0.5, help="seconds per measurement")
    args = parser.parse_args()

    rng = random.Random(20261214)
    others = peers()
    # jellyfish fills a full table; on long pairs one pass takes far longer than the rest together.
    slow_on_long = {"jellyfish"}
    names = ["velkarin lev", "velkarin indel"] + list(others)
    print(f"{'class':<26}" + "".join(f"{name:>16}" for name in names) + f"{'lev ratio':>11}{'indel ratio':>13}")
    for label, alphabet, shortest, longest, count in CLASSES:
        pairs = make_pairs(rng, alphabet, shortest, longest, count)
        ours = per_call(v.levenshtein_distance, pairs, args.budget)
        indel = per_call(v.indel_normalized_similarity, pairs, args.budget)
        times = {}
        for name, function in others.items():
            sample = pairs[:3] if name in slow_on_long and shortest >= 1000 else pairs
            times[name] = per_call(function, sample, args.budget)
        fastest = min(times.values(), default=float("nan"))
        row = f"{label:<26}{ours:>16.2f}{indel:>16.2f}" + "".join(f"{times[n]:>16.2f}" for n in others)
        print(row + f"{fastest / ours:>10.1f}x{fastest / indel:>12.1f}x")


if __name__ == "__main__":
    main()
