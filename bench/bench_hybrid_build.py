"""The embeddings' part of building a HybridSearchIndex: time per element and peak memory.

    pip install numpy
    PYTHONPATH=build:python python bench/bench_hybrid_build.py [--docs 200000] [--dim 384] [--runs 3]
    python bench/bench_hybrid_build.py --build old=/path/a --build new=/path/b   # builds alternating

Each (build, input road) runs in a fresh process, which makes the corpus (short texts of words
drawn from a Zipf-like vocabulary) and the embeddings in the road's form, then builds the index
with the embeddings and without them, three times each, alternating. The first build with
embeddings and the first without them start with the process's peak resident size reset
(/proc/self/clear_refs), so their peaks over the start are read from VmHWM. Reported per road:

  ns/element  (median build time with embeddings - median without) / (docs * dim)
  peak        (peak resident size during the first build with embeddings - size at its start)
              / (docs * dim * 4 bytes, the float32 block the index keeps)
  text peak   the same for the first build without embeddings (after one with them, whose
              freed memory the allocator may reuse), the text part's share of the peak

With --build NAME=PATH (repeatable) the runs alternate between the builds (PATH goes in front of
PYTHONPATH); without it the current PYTHONPATH is measured. The ranges are over --runs runs.

--dense-search times instead what the block is for, in the same alternation: the dense channel
alone, `search("", e, 10)` minus `search("", None, 10)` on an index of empty texts built from a
float32 array (every document ranked by its cosine), thread CPU milliseconds, the median of eleven
calls; and how much of the process's memory lies on 2 MB pages after the build (AnonHugePages).
"""

import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import time
from functools import partial

ROADS = ("numpy f32", "numpy f64", "lists", "numpy rows", "array rows")


def generated_corpus(docs):
    rnd = random.Random(1)
    words = [f"w{i}" for i in range(5000)]
    weights = [1 / (i + 1) for i in range(len(words))]
    return [" ".join(rnd.choices(words, weights, k=rnd.randint(4, 16))) for _ in range(docs)]


def embeddings_in(road, docs, dim):
    import array

    import numpy as np

    rows = np.random.default_rng(1).standard_normal((docs, dim)).astype(np.float32)
    if road == "numpy f32":
        return rows
    if road == "numpy f64":
        return rows.astype(np.float64)
    if road == "lists":
        return rows.tolist()
    if road == "numpy rows":
        return list(rows)
    if road == "array rows":
        return [array.array("f", row.tobytes()) for row in rows]
    raise ValueError(road)


def status_kib(field):
    with open("/proc/self/status") as status:
        return int(re.search(rf"^{field}:\s+(\d+)", status.read(), re.M).group(1))


def measure_child(road, docs, dim):
    import gc

    from _velkarin import HybridSearchIndex

    corpus = generated_corpus(docs)
    embeddings = embeddings_in(road, docs, dim)
    gc.collect()
    times = {True: [], False: []}
    peaks = {}
    for _ in range(3):
        for with_embeddings in (True, False):
            with open("/proc/self/clear_refs", "w") as clear:
                clear.write("5")  # resets VmHWM to the current resident size
            start = status_kib("VmRSS")
            started = time.perf_counter()
            index = HybridSearchIndex(corpus, embeddings) if with_embeddings else HybridSearchIndex(corpus)
            times[with_embeddings].append(time.perf_counter() - started)
            peaks.setdefault(with_embeddings, status_kib("VmHWM") - start)
            del index
    block_kib = docs * dim * 4 / 1024
    return {
        "ns_per_element": (statistics.median(times[True]) - statistics.median(times[False])) * 1e9 / (docs * dim),
        "peak": peaks[True] / block_kib,
        "text_peak": peaks[False] / block_kib,
        "without_s": statistics.median(times[False]),
    }


def dense_search_child(docs, dim):
    import numpy as np

    from _velkarin import HybridSearchIndex

    rng = np.random.default_rng(1)
    index = HybridSearchIndex([""] * docs, rng.standard_normal((docs, dim)).astype(np.float32))
    with open("/proc/self/smaps_rollup") as smaps:
        huge_kib = int(re.search(r"^AnonHugePages:\s+(\d+)", smaps.read(), re.M).group(1))
    queries = rng.standard_normal((11, dim)).astype(np.float32)

    def median_ms(with_embedding):
        times = []
        for query in queries:
            started = time.thread_time()
            index.search("", query if with_embedding else None, 10)
            times.append(time.thread_time() - started)
        return statistics.median(times) * 1e3

    median_ms(True)  # the pool's threads and the first touch
    return {"dense_ms": median_ms(True) - median_ms(False), "huge_fraction": huge_kib * 1024 / (docs * dim * 4)}


def run_child(path, road, docs, dim):
    env = dict(os.environ)
    if path is not None:
        env["PYTHONPATH"] = path + os.pathsep + env.get("PYTHONPATH", "")
    command = [sys.executable, __file__, "--child", road, "--docs", str(docs), "--dim", str(dim)]
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--docs", type=int, default=200_000)
    parser.add_argument("--dim", type=int, default=384)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--roads", default=",".join(ROADS))
    parser.add_argument("--dense-search", action="store_true")
    parser.add_argument("--child")
    args = parser.parse_args()
    if args.child:
        measure = dense_search_child if args.child == "dense search" else partial(measure_child, args.child)
        print(json.dumps(measure(args.docs, args.dim)))
        return
    builds = [tuple(spec.split("=", 1)) for spec in args.build] or [("current", None)]
    if args.dense_search:
        for run in range(args.runs):
            for name, path in builds:
                measured = run_child(path, "dense search", args.docs, args.dim)
                print(f"run {run + 1}, {name}: dense channel {measured['dense_ms']:.1f} ms, "
                      f"{measured['huge_fraction']:.2f} of the block's size on 2 MB pages", flush=True)
        return
    roads = args.roads.split(",")
    results = {(name, road): [] for name, _ in builds for road in roads}
    for run in range(args.runs):
        for road in roads:
            for name, path in builds:
                measured = run_child(path, road, args.docs, args.dim)
                results[(name, road)].append(measured)
                print(f"run {run + 1}, {road}, {name}: {measured['ns_per_element']:.2f} ns/element, "
                      f"peak {measured['peak']:.2f}x (text-only build {measured['without_s']:.2f} s, "
                      f"peak {measured['text_peak']:.2f}x)", flush=True)
    text_peaks = [m["text_peak"] for measured in results.values() for m in measured]
    print(f"\n{args.docs} x {args.dim}, {args.runs} runs: ns per element, peak over the start / float32 size "
          f"(the text-only build's: {min(text_peaks):.2f}–{max(text_peaks):.2f}×)")
    print("| road | " + " | ".join(f"{name} ns/element | {name} peak" for name, _ in builds) + " |")
    print("|---|" + "---:|---:|" * len(builds))
    for road in roads:
        cells = []
        for name, _ in builds:
            ns = [m["ns_per_element"] for m in results[(name, road)]]
            peaks = [m["peak"] for m in results[(name, road)]]
            cells.append(f"{min(ns):.1f}–{max(ns):.1f} | {min(peaks):.2f}–{max(peaks):.2f}×")
        print(f"| {road} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
