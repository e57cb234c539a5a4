#!/usr/bin/env bash
# Sets up, builds and installs velkarin into the project's environment, then runs the quickstart
# example there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/environment.sh
"$python" -m pip install -q --disable-pip-version-check .
"$python" examples/quickstart.py
echo
echo "velkarin is installed in $venv: run '. $venv/bin/activate' or call $python directly."
