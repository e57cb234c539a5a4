#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UndefinedBehaviorSanitizer and runs the test suite
# against that build, across the cores as scripts/test.sh runs it. Any sanitizer report aborts the
# interpreter, so it fails the run (a worker that dies fails its test, and xdist names it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/environment.sh
build=${VELKARIN_SANITIZE_BUILD:-build-sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARIN_SANITIZE=ON -DVELKARIN_WERROR=ON \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build "$build"
runtime="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
LD_PRELOAD="$runtime" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  PYTHONPATH="$PWD/$build:$PWD/python" \
  HYPOTHESIS_PROFILE=sanitize \
  "$python" -m pytest -q -p no:cacheprovider -n "${VELKARIN_TEST_WORKERS:-auto}" --dist worksteal -m "not slow" tests
