#!/usr/bin/env bash
# Random and hostile calls of every public name, method and special operation against the
# sanitizer build, for a bounded time (VELKARIN_FUZZ_SECONDS, 60 by default). A crash, a sanitizer
# report, a hang, an internal error or an unequal copy fails the run and prints the seed and the
# call to replay; VELKARIN_FUZZ_SEED repeats a run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELKARIN_SANITIZE_BUILD:-build-sanitize}
bash scripts/setup.sh
source scripts/environment.sh
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARIN_SANITIZE=ON -DVELKARIN_WERROR=ON \
    -DPython_EXECUTABLE="$python" >/dev/null
fi
cmake --build "$build"
runtime="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
# Allocations above 2 GB fail as they would on a small machine (the library must answer them with
# MemoryError), and a process that grows past 6 GB is reported, so no call can take the machine.
LD_PRELOAD="$runtime" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=2048:hard_rss_limit_mb=6144 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  PYTHONPATH="$PWD/$build:$PWD/python" \
  "$python" scripts/fuzz_calls.py --seconds "${VELKARIN_FUZZ_SECONDS:-60}" ${VELKARIN_FUZZ_SEED:+--seed "$VELKARIN_FUZZ_SEED"}
