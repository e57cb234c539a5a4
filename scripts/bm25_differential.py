"""Compares the BM25 results of two builds bit for bit over generated cases: every variant,
normalize on and off, odd parameters (some giving -0.0 products, NaN or infinite weights), masks
shorter and longer than the corpus and all false, long queries with repeated and unknown terms,
empty queries, ties (repeated documents), tiny corpora and ones above the parallel threshold; and
per case a second corpus of frequent words queried by runs of them with rare words between.

    python scripts/bm25_differential.py --old /path/to/baseline --new build:python --cases 2000

Each build runs in its own process (two builds cannot share one) and prints, per case, a digest
of every result: texts, ranks and the bits of every float. The first differing case is printed
with its parameters. The sign of a NaN score is counted apart: it follows the operand order of
an addition of two NaNs, which IEEE 754 leaves open and the compiler picks.
"""

import argparse
import hashlib
import json
import math
import os
import random
import struct
import subprocess
import sys

K1 = [1.5, 0.0, -1.0, -0.5, 1e-9, 2.0, math.inf, math.nan]
B = [0.75, 0.0, 1.0, 1.3, -0.4, math.nan]
DELTA = [0.5, 1.0, 0.0, -0.7, -1.0, math.inf]
CLASSES = ["BM25Index", "BM25L", "BM25Plus", "BM25T"]
# Corpus sizes: tiny, around the heap's 257, and above the parallel threshold (10,000 documents).
SIZES = [0, 1, 3, 40, 256, 257, 600, 2_000, 10_001, 12_500]


def case(seed):
    rng = random.Random(seed)
    size = rng.choice(SIZES) if seed % 10 else rng.choice(SIZES[-2:])
    vocabulary = rng.choice([5, 30, 400])
    words = [f"w{r}" for r in range(vocabulary)] + ["Wörd", "ÉTÉ", "naïve"]
    weights = [1.0 / (r + 1) for r in range(len(words))]
    documents = []
    for _ in range(size):
        if documents and rng.random() < 0.1:
            documents.append(rng.choice(documents))  # ties: the same text twice
        else:
            documents.append(" ".join(rng.choices(words, weights, k=rng.randint(0, 25))))
    query_length = rng.choice([0, 1, 3, 10, 60, 400, 3_000])
    query_words = rng.choices(words + ["absent", "zzz"], weights + [0.05, 0.05], k=query_length)
    params = {
        "cls": rng.choice(CLASSES),
        "k1": rng.choice(K1) if rng.random() < 0.5 else 1.5,
        "b": rng.choice(B) if rng.random() < 0.5 else 0.75,
        "delta": rng.choice(DELTA),
        "normalize": rng.random() < 0.3,
        "n": rng.choice([0, 1, 3, 10, 300]),
        "mask": rng.choice(["none", "short", "long", "false", "empty"]),
    }
    return documents, " ".join(query_words), params


def runs_case(seed):
    """A corpus whose window and block boundaries fall on documents that hold the frequent words
    (one word in every document, a few in most), and a query of runs of frequent words, short and
    long, the same word side by side, with rare and unknown words between them."""
    rng = random.Random(seed * 7919 + 1)
    size = rng.choice([1, 129, 2_047, 2_048, 2_049, 4_096, 4_225, 10_001, 12_289])
    frequent = [f"f{r}" for r in range(rng.choice([1, 3, 10]))]
    rare = [f"r{r}" for r in range(50)]
    documents = []
    for d in range(size):
        words = ["every"] + [w for w in frequent if rng.random() < 0.8]
        words += rng.choices(rare, k=rng.randint(0, 3)) if rng.random() < 0.2 else []
        rng.shuffle(words)
        documents.append(" ".join(words))
    query = []
    while len(query) < rng.choice([9, 40, 300, 2_000]):
        run = rng.choice([1, 2, 7, 8, 9, 16, 17, 30])
        query += rng.choices(frequent + ["every"], k=run) if rng.random() < 0.7 else [rng.choice(frequent)] * run
        query += rng.choices(rare + ["absent"], k=rng.choice([0, 1, 1, 2]))
    return documents, " ".join(query)


def bits(x):
    return struct.pack("<d", x).hex()


def nan_signs_dropped(value):
    """The results with every NaN's bits as one "nan": which NaN a sum of two NaNs of unlike signs
    keeps is the operand order the compiler picked, which IEEE 754 leaves open."""
    if isinstance(value, list):
        return [nan_signs_dropped(v) for v in value]
    if isinstance(value, str) and len(value) == 16 and all(c in "0123456789abcdef" for c in value):
        if math.isnan(struct.unpack("<d", bytes.fromhex(value))[0]):
            return "nan"
    return value


def digest(results):
    h = hashlib.sha256()
    for r in results:
        h.update(json.dumps(r, ensure_ascii=False).encode())
    return h.hexdigest()[:16]


def hits(rows):
    return [[text, bits(score)] for text, score in rows]


def run_cases(first, count):
    import velkarin as v

    for seed in range(first, first + count):
        documents, query, p = case(seed)
        cls = getattr(v, p["cls"])
        if p["cls"] in ("BM25L", "BM25Plus"):
            index = cls(documents, p["k1"], p["b"], p["delta"], p["normalize"])
        else:
            index = cls(documents, p["k1"], p["b"], p["normalize"])
        rng = random.Random(seed + 1)
        mask = {
            "none": None,
            "short": [rng.random() < 0.5 for _ in range(len(documents) // 2)],
            "long": [rng.random() < 0.5 for _ in range(len(documents) + 5)],
            "false": [False] * len(documents),
            "empty": [],
        }[p["mask"]]
        n = p["n"]
        other = " ".join(query.split()[: max(1, len(query.split()) // 3)])
        results = [
            [bits(s) for s in index.get_scores(query)],
            [bits(s) for s in index.get_scores_filtered(query, mask)],
            [[bits(s) for s in scores] for scores in index.get_batch_scores([query, other, "", query])],
            hits(index.get_top_n(query, n)),
            hits(index.get_top_n_filtered(query, n, mask)),
            hits(index.get_top_n_rrf(query, n)),
            hits(index.get_top_n_rrf_filtered(query, n, allowed=mask)),
        ]
        if len(documents) <= 2_000 and len(query) <= 3_000:
            results.append(hits(index.get_top_n_fuzzy(query, n)))
        if seed % 4 == 0 and p["cls"] in ("BM25Index", "BM25L", "BM25Plus"):
            algorithm = {"BM25Index": "bm25", "BM25L": "bm25l", "BM25Plus": "bm25+"}[p["cls"]]
            hybrid = v.HybridSearchIndex(documents, None, p["k1"], p["b"], algorithm)
            results.append(hits(hybrid.search(query, None, n)))
            results.append(hits(hybrid.search_filtered(query, None, n, allowed=mask)))
        documents, query = runs_case(seed)
        index = cls(documents, p["k1"], p["b"], p["delta"], p["normalize"]) if p["cls"] in ("BM25L", "BM25Plus") \
            else cls(documents, p["k1"], p["b"], p["normalize"])
        mask = [rng.random() < 0.7 for _ in range(len(documents) + rng.choice([-1, 0, 3]))]
        results += [
            [bits(s) for s in index.get_scores(query)],
            [bits(s) for s in index.get_scores_filtered(query, mask)],
            [[bits(s) for s in scores] for scores in index.get_batch_scores([query, query[: len(query) // 2]])],
            hits(index.get_top_n(query, 10)),
            hits(index.get_top_n_filtered(query, 10, mask)),
        ]
        print(seed, digest(nan_signs_dropped(results)), digest(results), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="PYTHONPATH of the build compared against")
    parser.add_argument("--new", required=True, help="PYTHONPATH of the build under test")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--python", default=sys.executable, help="the interpreter for the old build")
    parser.add_argument("--run", nargs=2, type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.run:
        run_cases(*args.run)
        return
    outputs = []
    for path, python in ((args.old, args.python), (args.new, sys.executable)):
        out = subprocess.run([python, __file__, "--old", "-", "--new", "-", "--run", str(args.first), str(args.cases)],
                             env={**os.environ, "PYTHONPATH": path}, check=True, capture_output=True, text=True)
        outputs.append(out.stdout.split("\n"))
    pairs = [(a.split(), b.split()) for a, b in zip(*outputs) if a]
    differing = [" ".join(a) for a, b in pairs if a[:2] != b[:2]]
    nan_signs_only = sum(1 for a, b in pairs if a[:2] == b[:2] and a[2] != b[2])
    same = len(pairs) - len(differing) - nan_signs_only
    print(f"{same} cases the same bit for bit, {nan_signs_only} the same but for the signs of NaN scores, "
          f"{len(differing)} differing")
    for line in differing[:5]:
        seed = int(line.split()[0])
        print("differs:", seed, case(seed)[2])
    sys.exit(1 if differing else 0)


if __name__ == "__main__":
    main()
