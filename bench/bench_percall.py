"""Times one call of each short-string metric as a multiple of the interpreter's own call floor.

The floor is `operator.is_(a, b)`: a built-in function of two positional arguments that does
nothing, so a multiple of 1.0 would mean the metric costs no more than crossing into C at all.
The peers are needed for this benchmark only, never by the library or its tests:

    pip install editdistance polyleven jellyfish
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_percall.py

Every cell is the best of several timeit repeats of the same call on the same two objects, in
nanoseconds of the thread's processor time per call (so that time the shared machine gives to other
processes is not counted), next to its multiple of the floor measured in the same run. The cells are
timed in rounds, each cell keeping its best over all rounds: the floor and the metrics then see the
machine's noisy spells alike. Before each timing a random number of objects is allocated and kept for
a while, so that no cell meets the same placement of the timer's objects in every round (see
PlacementShuffle), and the rounds run in several fresh processes, each cell keeping its best over
all of them (see best_over_processes). "vs peer" is the fastest peer's time for the same metric divided by
ours (above 1: we are faster); a metric no peer offers has none. A missing peer is reported and
left out.
"""

import argparse
import importlib
import json
import operator
import random
import subprocess
import sys
import time
import timeit

import _velkarin as v

PAIRS = [
    ("kitten/sitting", "kitten", "sitting"),
    ("ascii 8-16", "sunday morning", "saturday evening"),
    ("non-ascii 8-16", "café au lait", "cafe au lair"),
    ("wide 8-16", "пример текста", "примерно тест"),
]

# (our function, [(peer module, attribute)])
METRICS = [
    ("levenshtein_distance", [("polyleven", "levenshtein"), ("editdistance", "eval"),
                              ("jellyfish", "levenshtein_distance")]),
    ("indel_normalized_similarity", []),
    ("prefix_distance", []),
    ("jaro_winkler_similarity", [("jellyfish", "jaro_winkler_similarity")]),
    ("hamming_distance", [("jellyfish", "hamming_distance")]),
]

TARGET_FLOOR_MULTIPLE = 4.0
TARGET_KITTEN_MULTIPLE = 3.0
TARGET_PEER_RATIO = 1.5


def load_peers(report=True):
    found = {}
    for _, peers in METRICS:
        for module, attribute in peers:
            try:
                found[(module, attribute)] = getattr(importlib.import_module(module), attribute)
            except ImportError:
                if report and (module, attribute) not in found:
                    print(f"(peer {module} not installed: skipped)")
                found[(module, attribute)] = None
    return found


def ns_per_call(function, a, b, number, repeat):
    timer = timeit.Timer("f(a, b)", globals={"f": function, "a": a, "b": b}, timer=time.thread_time)
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def cells(peers):
    """Every (pair label, a, b, name, function) to time: the floor first for each pair."""
    for label, a, b in PAIRS:
        yield label, a, b, "operator.is_", operator.is_
        for name, peer_names in METRICS:
            yield label, a, b, name, getattr(v, name)
            for module, attribute in peer_names:
                function = peers.get((module, attribute))
                if function is not None:
                    yield label, a, b, f"{module}.{attribute}", function


class PlacementShuffle:
    """Moves where the next timer's objects land in memory. The same call timed through fresh timers
    ranges from 16.7 to 32 ns on the do-nothing call alone, depending on where the timer's code and
    frame happen to be placed; with a fixed number of cells per pass a cell can meet the same bad
    placement in every pass, and the floor itself then reads 25 ns. A random number of objects
    allocated before each timer, and dropped at random later, gives every cell its chance at a good
    placement, and the best over the passes is then the call's own cost."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.held = []

    def shuffle(self):
        self.held.append([object() for _ in range(self.rng.randint(0, 7))])
        if len(self.held) > 50:
            self.held.pop(self.rng.randrange(len(self.held)))


def best_times(peers, rounds, number, repeat, seed):
    """The best ns per call of every cell over `rounds` passes over all of them, so that a noisy
    spell of the machine falls on every cell of a pass alike instead of on one cell's whole run."""
    best = {}
    placement = PlacementShuffle(seed)
    for _ in range(rounds):
        for label, a, b, name, function in cells(peers):
            placement.shuffle()
            t = ns_per_call(function, a, b, number, repeat)
            best[(label, name)] = min(best.get((label, name), t), t)
    return best


def best_over_processes(options):
    """Each cell's best over `options.processes` fresh interpreters. Where the loader and the
    allocator place things differs from one process to the next, and some placements slow the
    do-nothing call by half again for the whole life of the process; a fresh process draws anew."""
    best = {}
    for seed in range(options.processes):
        worker = subprocess.run(
            [sys.executable, __file__, "--worker", "--seed", str(seed), "--number", str(options.number),
             "--repeat", str(options.repeat), "--rounds", str(options.rounds)],
            check=True, capture_output=True, text=True)
        for label, name, t in json.loads(worker.stdout):
            best[(label, name)] = min(best.get((label, name), t), t)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--number", type=int, default=20_000, help="calls per timeit repeat")
    parser.add_argument("--repeat", type=int, default=3, help="timeit repeats per round")
    parser.add_argument("--rounds", type=int, default=10, help="passes over all cells; each keeps its best")
    parser.add_argument("--processes", type=int, default=3, help="fresh interpreters; each cell keeps its best")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, default=0, help=argparse.SUPPRESS)
    options = parser.parse_args()
    peers = load_peers(report=not options.worker)
    if options.worker:
        best = best_times(peers, options.rounds, options.number, options.repeat, options.seed)
        print(json.dumps([[label, name, t] for (label, name), t in best.items()]))
        return
    best = best_over_processes(options)

    print("| pair | function | ns | x floor | fastest peer | peer ns | vs peer | targets |")
    print("|---|---|---:|---:|---|---:|---:|---|")
    misses = 0
    for label, a, b in PAIRS:
        floor = best[(label, "operator.is_")]
        print(f"| {label} | operator.is_ (floor) | {floor:.1f} | 1.00 | | | | |")
        for name, peer_names in METRICS:
            ours = best[(label, name)]
            multiple = ours / floor
            best_peer, best_ns = "", None
            for module, attribute in peer_names:
                t = best.get((label, f"{module}.{attribute}"))
                if t is not None and (best_ns is None or t < best_ns):
                    best_peer, best_ns = module, t
            limit = TARGET_KITTEN_MULTIPLE if (label, name) == ("kitten/sitting", "levenshtein_distance") \
                else TARGET_FLOOR_MULTIPLE
            met = multiple <= limit
            ratio = ""
            if best_ns is not None:
                ratio = f"{best_ns / ours:.2f}x"
                met = met and best_ns / ours >= TARGET_PEER_RATIO
            misses += not met
            peer_ns = f"{best_ns:.1f}" if best_ns is not None else ""
            print(f"| {label} | {name} | {ours:.1f} | {multiple:.2f} | {best_peer} | {peer_ns} | {ratio} "
                  f"| {'met' if met else 'MISSED'} |")
    print(f"\ntargets: <= {TARGET_KITTEN_MULTIPLE}x floor for levenshtein_distance('kitten', 'sitting'), "
          f"<= {TARGET_FLOOR_MULTIPLE}x for every other cell, >= {TARGET_PEER_RATIO}x the fastest peer; "
          f"{misses} missed")


if __name__ == "__main__":
    main()
