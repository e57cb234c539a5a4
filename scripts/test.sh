#!/usr/bin/env bash
# Sets up, builds and installs velkarin into the project's environment, then runs the whole test
# suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/environment.sh
VELKARIN_WERROR=ON "$python" -m pip install -q --disable-pip-version-check .
"$python" -m pytest -q tests
