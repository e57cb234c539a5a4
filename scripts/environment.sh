# Sourced by the other scripts (from the checkout's top folder): the project's own Python
# environment. Every script runs Python from it, whatever environment the calling shell has active,
# so that nothing installed elsewhere on the machine decides a build or a test.
# VELKARIN_VENV chooses another place (CI uses a new one for every run); `.venv` by default.
venv=$(realpath -m "${VELKARIN_VENV:-.venv}")
python=$venv/bin/python
# Its cmake, ninja and python come first for the commands the scripts run.
export PATH="$venv/bin:$PATH"
