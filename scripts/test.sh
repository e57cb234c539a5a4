#!/usr/bin/env bash
# Sets up, builds and installs velkarin into the project's environment, then runs the whole test
# suite there, across the cores this process may use (pytest-xdist: one worker per core, or
# VELKARIN_TEST_WORKERS of them). A worker whose own tests are done takes tests queued for the
# others (worksteal), so that a few long tests do not leave cores idle at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/environment.sh
VELKARIN_WERROR=ON "$python" -m pip install -q --disable-pip-version-check .
"$python" -m pytest -q -n "${VELKARIN_TEST_WORKERS:-auto}" --dist worksteal tests
