"""Throughput of extract (one query against 100,000 choices) and cdist (2,000 x 2,000) with the
scorers ratio, wratio and token_set_ratio, on one core and on all cores.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_process.py

The script runs its measurements twice in child processes: once under `taskset -c 0` (the thread
pool follows the affinity mask, so it gets one worker) and once on every core, and prints both
with the speed-up. Baselines in the same run: a Python loop calling our own fuzz_* function per
pair, and difflib.SequenceMatcher(None, a, b).ratio() per pair (on a sample, scaled to the same
number of pairs). For cdist the serial building of the result list is measured with a call of the
same shape on empty strings; "scoring" is the whole call minus that.
"""

import argparse
import difflib
import json
import os
import random
import shutil
import subprocess
import sys
import time

import _velkarin as v

KINDS = ["ratio", "wratio", "token_set_ratio"]
WORDS = "new york city san francisco los angeles market street north south east west park lake hill".split()


def make_texts(rng, count):
    out = []
    for _ in range(count):
        words = [rng.choice(WORDS) for _ in range(rng.randint(2, 6))]
        text = " ".join(words)
        if rng.random() < 0.5:
            k = rng.randrange(len(text))
            text = text[:k] + rng.choice("xyz") + text[k + 1 :]
        out.append(text)
    return out


def best_of(fn, repeat, clock=time.perf_counter):
    best = float("inf")
    for _ in range(repeat):
        start = clock()
        fn()
        best = min(best, clock() - start)
    return best


def cpu_best_of(fn, repeat):
    """Process CPU time: on one core shared with other work, the wall clock counts their time too."""
    return best_of(fn, repeat, time.process_time)


def measure(args):
    rng = random.Random(7)
    query = "new york city park"
    choices = make_texts(rng, args.choices)
    side = make_texts(rng, args.side)
    empty = [""] * args.side
    result = {}
    for kind in KINDS:
        result[f"extract {kind}"] = best_of(lambda: v.extract(query, choices, kind, None, limit=5), args.repeat)
        result[f"cdist {kind}"] = best_of(lambda: v.cdist(side, side, kind, None), 1)
    result["cdist empty"] = best_of(lambda: v.cdist(empty, empty, "ratio", None), args.repeat)
    return result


def baselines(args):
    rng = random.Random(7)
    query = "new york city park"
    choices = make_texts(rng, args.choices)
    side = make_texts(rng, args.side)
    out = {}
    sample = choices[: args.choices // 10]
    for kind in KINDS:
        f = getattr(v, "fuzz_" + kind)
        t = best_of(lambda: sorted(((f(query, c), i) for i, c in enumerate(sample)), reverse=True)[:5], 1)
        out[f"python loop extract {kind}"] = t * len(choices) / len(sample)
        rows = side[: max(1, args.side // 20)]
        t = best_of(lambda: [f(q, c) for q in rows for c in side], 1)
        out[f"python loop cdist {kind}"] = t * len(side) / len(rows)
    pairs = [(query, c) for c in choices[:2000]]
    t = best_of(lambda: [difflib.SequenceMatcher(None, a, b).ratio() for a, b in pairs], 1)
    out["difflib per pair"] = t / len(pairs)
    return out


ONE_CORE_QUERIES = {
    "one-word query": "new york city park",
    "multi-word query": "new york city park market street north south east west lake hill los angeles san francisco",
}
ONE_CORE_CUTOFFS = [None, 80.0]


def one_core_rows(args):
    """ns per choice: (query, cutoff, processor) -> (ours, loop with the same arguments, plain loop)."""
    rng = random.Random(7)
    choices = make_texts(rng, args.choices)
    rows = []
    for label, query in ONE_CORE_QUERIES.items():
        plain = cpu_best_of(lambda: [v.fuzz_ratio(query, c) for c in choices], args.repeat)
        for cutoff in ONE_CORE_CUTOFFS:
            for processor in (None, v.default_process):
                ours = cpu_best_of(lambda: v.extract(query, choices, "ratio", None, processor=processor, limit=5,
                                                 score_cutoff=cutoff), args.repeat)
                keywords = {}
                if processor is not None:
                    keywords["processor"] = processor
                if cutoff is not None:
                    keywords["score_cutoff"] = cutoff
                # Without keywords the loop a caller writes is the plain call: `**{}` would time the
                # interpreter's keyword unpacking, not the scoring.
                same = plain if not keywords else cpu_best_of(
                    lambda: [v.fuzz_ratio(query, c, **keywords) for c in choices], args.repeat)
                scale = 1e9 / len(choices)
                rows.append([label, cutoff, processor is not None, ours * scale, same * scale, plain * scale])
    return rows


def one_core(args):
    if not shutil.which("taskset"):
        sys.exit("--one-core needs taskset")
    command = ["taskset", "-c", str(args.cpu), sys.executable, __file__, "--one-core-child", "--choices",
               str(args.choices), "--repeat", str(args.repeat)]
    rows = json.loads(subprocess.run(command, check=True, capture_output=True, text=True, env=os.environ).stdout)
    print(f"extract(query, {args.choices} choices, 'ratio', limit=5) pinned to cpu {args.cpu}, CPU ns per choice")
    print(f"{'query':17} {'cutoff':>6} {'processor':>15} {'extract':>8} {'same loop':>10} {'plain loop':>11} "
          f"{'vs plain':>9}")
    for label, cutoff, processed, ours, same, plain in rows:
        processor = "default_process" if processed else "None"
        cut = "None" if cutoff is None else f"{cutoff:g}"
        print(f"{label:17} {cut:>6} {processor:>15} {ours:8.1f} {same:10.1f} {plain:11.1f} {ours / plain:8.2f}x")


def run_child(args, pin):
    command = [sys.executable, __file__, "--child", "--choices", str(args.choices), "--side", str(args.side),
               "--repeat", str(args.repeat)]
    if pin:
        if not shutil.which("taskset"):
            return None
        command = ["taskset", "-c", "0"] + command
    output = subprocess.run(command, check=True, capture_output=True, text=True, env=os.environ).stdout
    return json.loads(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--choices", type=int, default=100_000)
    parser.add_argument("--side", type=int, default=2_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--one-core", action="store_true")
    parser.add_argument("--one-core-child", action="store_true")
    parser.add_argument("--cpu", type=int, default=3)
    args = parser.parse_args()
    if args.one_core_child:
        print(json.dumps(one_core_rows(args)))
        return
    if args.one_core:
        one_core(args)
        return
    if args.child:
        print(json.dumps(measure(args)))
        return

    cores = len(os.sched_getaffinity(0))
    one = run_child(args, pin=True)
    full = run_child(args, pin=False)
    base = baselines(args)
    cells = args.side * args.side
    print(f"{cores} cores available; extract: 1 query x {args.choices} choices, cdist: {args.side} x {args.side}")
    print(f"{'call':28} {'1 core s':>9} {'all s':>9} {'speed-up':>9} {'python loop s':>14} {'vs loop':>8}")
    for kind in KINDS:
        key = f"extract {kind}"
        loop = base[f"python loop extract {kind}"]
        print(f"{key:28} {one[key]:9.4f} {full[key]:9.4f} {one[key] / full[key]:8.2f}x {loop:14.3f} {loop / full[key]:7.1f}x")
    build_one, build_full = one["cdist empty"], full["cdist empty"]
    print(f"cdist result list of {cells} floats (empty strings): 1 core {build_one:.3f} s, all {build_full:.3f} s")
    for kind in KINDS:
        key = f"cdist {kind}"
        loop = base[f"python loop cdist {kind}"]
        scoring_one, scoring_full = one[key] - build_one, full[key] - build_full
        print(f"{key:28} {one[key]:9.3f} {full[key]:9.3f} {one[key] / full[key]:8.2f}x {loop:14.2f} {loop / full[key]:7.1f}x"
              f"   scoring {scoring_one:.3f} -> {scoring_full:.3f} s ({scoring_one / scoring_full:.2f}x),"
              f" {cells / full[key] / 1e6:.1f} M cells/s")
    difflib_pair = base["difflib per pair"]
    print(f"difflib: {difflib_pair * 1e6:.1f} us per pair: extract {difflib_pair * args.choices:.2f} s, "
          f"cdist {difflib_pair * cells:.1f} s")


if __name__ == "__main__":
    main()
