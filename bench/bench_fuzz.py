"""Times the eleven fuzz_* functions on short, medium and long texts, and a partial ratio of a short
needle in a long haystack, against difflib and a do-nothing call.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_fuzz.py

Texts are words of a small vocabulary, pairs sharing most of their words in a shuffled order (fixed
seed). A cell is the best of several passes over all pairs, in microseconds per call. The baselines:
`operator.is_` (the cost of any call with two arguments) and the standard library's
`difflib.SequenceMatcher(None, a, b).ratio()` on the same pairs; "vs difflib" is difflib's time
divided by ours.
"""

import argparse
import difflib
import operator
import random
import time

import _velkarin as v

FUNCTIONS = [
    "fuzz_ratio",
    "fuzz_partial_ratio",
    "fuzz_partial_ratio_alignment",
    "fuzz_token_sort_ratio",
    "fuzz_token_set_ratio",
    "fuzz_token_ratio",
    "fuzz_partial_token_sort_ratio",
    "fuzz_partial_token_set_ratio",
    "fuzz_partial_token_ratio",
    "fuzz_wratio",
    "fuzz_qratio",
]

WORDS = "new york city san francisco los angeles market street north south east west park lake hill".split()

# (label, shortest, longest, pairs)
CLASSES = [("short 8-16", 8, 16, 2000), ("medium 30-100", 30, 100, 500), ("long 1000-2000", 1000, 2000, 10)]


def make_text(rng, shortest, longest):
    target = rng.randint(shortest, longest)
    out = []
    while len(" ".join(out)) < target:
        out.append(rng.choice(WORDS))
    return " ".join(out)[:target]


def make_pairs(rng, shortest, longest, count):
    pairs = []
    for _ in range(count):
        a = make_text(rng, shortest, longest)
        words = a.split()
        rng.shuffle(words)
        b = " ".join(words)
        if rng.random() < 0.5 and len(b) > 4:
            k = rng.randrange(len(b))
            b = b[:k] + rng.choice("xyz") + b[k + 1 :]
        pairs.append((a, b))
    return pairs


def per_call_us(fn, pairs, passes):
    best = float("inf")
    for _ in range(passes):
        start = time.perf_counter()
        for a, b in pairs:
            fn(a, b)
        best = min(best, time.perf_counter() - start)
    return best / len(pairs) * 1e6


def difflib_ratio(a, b):
    return difflib.SequenceMatcher(None, a, b).ratio()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--passes", type=int, default=5)
    args = parser.parse_args()
    rng = random.Random(20241214)

    rows = []
    for label, shortest, longest, count in CLASSES:
        pairs = make_pairs(rng, shortest, longest, count)
        noop = per_call_us(operator.is_, pairs, args.passes)
        base = per_call_us(difflib_ratio, pairs, max(1, args.passes // 2))
        print(f"\n{label}: operator.is_ {noop:.3f} us, difflib ratio {base:.2f} us")
        print(f"{'function':32} {'us/call':>10} {'x is_':>8} {'vs difflib':>11}")
        for name in FUNCTIONS:
            t = per_call_us(getattr(v, name), pairs, args.passes)
            rows.append((label, name, t))
            print(f"{name:32} {t:10.3f} {t / noop:8.1f} {base / t:10.1f}x")

    needle = make_text(rng, 30, 30)
    haystack = make_text(rng, 10000, 10000)
    pairs = [(needle, haystack)] * 20
    t = per_call_us(v.fuzz_partial_ratio, pairs, args.passes)
    base = per_call_us(difflib_ratio, pairs[:2], 1)
    print(f"\nfuzz_partial_ratio, 30-character needle in 10,000 characters: {t:.1f} us (difflib ratio {base:.1f} us)")


if __name__ == "__main__":
    main()
