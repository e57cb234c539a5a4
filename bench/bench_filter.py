"""Times metadata filtering on a HybridSearchIndex of 1,000,000 documents.

    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build
    PYTHONPATH=build:python python bench/bench_filter.py [--docs 1000000]

Each document carries a small metadata object (a price, a brand, a category path, tags, a flag,
sometimes a null or missing attribute). The script reports the time of set_metadata_json (read
once, sequential) and, for several filters, the best of several evaluate_filter_mask calls: the
mask is evaluated on the thread pool from 5,000 documents on. The last column compares with a
plain Python loop over json.loads'd dicts on a sample, scaled to the whole corpus.
"""

import argparse
import json
import os
import random
import time

from _velkarin import HybridSearchIndex

BRANDS = ["Acme", "Globex", "Initech", "Umbrella", "Hooli", "Stark", "Wayne", "Wonka"]
TAGS = ["red", "blue", "green", "sale", "new", "eco", "xl", "s"]

FILTERS = {
    "range": ["range", "price", 10, 50],
    "equality": ["comparison", "brand", "=", "Acme"],
    "nested path": ["comparison", "category.main", "=", "tools"],
    "in on array": ["in", "tags", ["sale", "eco"]],
    "and/or/not": ["and", ["or", ["range", "price", 0, 20], ["comparison", "stock", ">", 90]],
                   ["not", ["is_null", "brand"]]],
    "starts_with": ["starts_with", "sku", "SKU-12"],
}


def make_metadata(count, seed=1):
    rng = random.Random(seed)
    texts = []
    for i in range(count):
        document = {
            "price": round(rng.random() * 100, 2),
            "brand": rng.choice(BRANDS) if rng.random() < 0.95 else None,
            "category": {"main": rng.choice(["tools", "food", "toys", "books"]), "sub": rng.randint(1, 20)},
            "tags": rng.sample(TAGS, rng.randint(0, 3)),
            "sku": f"SKU-{i}",
            "active": rng.random() < 0.7,
        }
        if rng.random() < 0.8:
            document["stock"] = rng.randint(0, 100)
        texts.append(json.dumps(document))
    return texts


def best_of(function, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def python_matches(document, name):
    if name == "range":
        return isinstance(document.get("price"), (int, float)) and 10 <= document["price"] <= 50
    if name == "equality":
        return document.get("brand") == "Acme"
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--docs", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    texts = make_metadata(args.docs)
    index = HybridSearchIndex([f"d{i}" for i in range(args.docs)])
    start = time.perf_counter()
    index.set_metadata_json(texts)
    load = time.perf_counter() - start
    print(f"{args.docs:,} documents, {os.cpu_count()} logical processors")
    print(f"set_metadata_json: {load:.2f} s ({sum(map(len, texts)) / 1e6:.0f} MB of JSON)")

    sample = [json.loads(t) for t in texts[:20000]]
    print(f"{'filter':<14} {'ms':>8} {'matches':>10} {'python loop (scaled) ms':>24}")
    for name, node in FILTERS.items():
        text = json.dumps(node)
        seconds = best_of(lambda: index.evaluate_filter_mask(text), args.repeats)
        matches = sum(index.evaluate_filter_mask(text))
        python = ""
        if name in ("range", "equality"):
            loop = best_of(lambda: [python_matches(d, name) for d in sample], 3) * args.docs / len(sample)
            python = f"{loop * 1e3:.0f}"
        print(f"{name:<14} {seconds * 1e3:>8.1f} {matches:>10,} {python:>24}")


if __name__ == "__main__":
    main()
