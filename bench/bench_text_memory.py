"""What reading non-ASCII text costs the caller: time per call and memory kept on the strings.

Asking the interpreter for the UTF-8 form of a non-ASCII `str` attaches a UTF-8 copy to that
string for the rest of its life, so scoring a query against a large non-ASCII corpus would grow
the caller's memory by the corpus's UTF-8 size. This script builds a corpus of fresh non-ASCII
strings (none has been read as UTF-8 before), scores a query against every one of them, and
reports the time per call and how much memory the corpus holds afterwards beyond what it held
before (traced by tracemalloc, which sees the interpreter's own allocations).

    PYTHONPATH=build:python python bench/bench_text_memory.py [--count 1000000]
"""

import argparse
import random
import time
import tracemalloc

import _velkarin as v

LETTERS = "abcdefghijklmnopqrstuvwxyzéèàçüöäßñ"
WIDE_LETTERS = "абвгдежзийклмнопрстуфхцчшщэюя"


def corpus(rng, alphabet, count):
    # Each string contains at least one non-ASCII letter, and every one is a new object.
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(8, 16))) + alphabet[-1] for _ in range(count)]


def measure(name, function, query, make_strings):
    """Time on one fresh corpus (without tracing, which slows allocation), memory on another."""
    strings = make_strings()
    start = time.perf_counter()
    for s in strings:
        function(query, s)
    per_call = (time.perf_counter() - start) / len(strings) * 1e9
    strings = make_strings()
    tracemalloc.start()
    before, _ = tracemalloc.get_traced_memory()
    for s in strings:
        function(query, s)
    after, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    print(f"| {name} | {len(strings):,} | {per_call:.0f} | {(after - before) / 2**20:.1f} | {(peak - before) / 2**20:.1f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1_000_000)
    options = parser.parse_args()
    rng = random.Random(20261214)
    print("| function, text | strings | ns per call | MiB kept after | MiB peak |")
    print("|---|---:|---:|---:|---:|")
    for label, alphabet, query in (("latin", LETTERS, "café au lait"), ("cyrillic", WIDE_LETTERS, "пример текста")):
        for name in ("levenshtein_distance", "jaro_winkler_similarity"):
            measure(f"{name}, {label}", getattr(v, name), query, lambda: corpus(rng, alphabet, options.count))


if __name__ == "__main__":
    main()
