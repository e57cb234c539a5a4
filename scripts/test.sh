#!/usr/bin/env bash
# Sets up, builds and installs velkarin, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
VELKARIN_WERROR=ON python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore .
python3 -m pytest -q tests
