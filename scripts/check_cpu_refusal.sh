#!/usr/bin/env bash
# The import must refuse a processor without AVX2, POPCNT or BMI1/2 with an ImportError, never die
# on an illegal instruction. Checks the package installed in the project's environment (test.sh and
# quickstart.sh install it) in two ways:
#  - no instruction of those extensions is reachable from the module's load-time initialisers
#    (they run before the import's processor check) or from the code it runs at exit (a refused
#    import still ends the process normally);
#  - the interpreter under qemu-user as processors without AVX (Westmere) and without AVX2
#    (SandyBridge) gets the ImportError with exit status 1, and as Haswell imports the module and
#    computes correct results.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/environment.sh
if ! command -v qemu-x86_64 >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: qemu-x86_64 is not installed (apt-get install qemu-user)" >&2
    exit 0
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-user >/dev/null
fi
checkout=$PWD
# From outside the checkout, so that the installed package is the one imported.
cd /
module=$("$python" -c 'import importlib.util; print(importlib.util.find_spec("_velkarin").origin)' 2>/dev/null) || {
  echo "velkarin is not installed in $venv: run bash scripts/test.sh first" >&2
  exit 1
}
status=0

# VEX-encoded instructions (AVX, AVX2, and the BMI group) and POPCNT that the initialisers and the
# exit code can reach. The installed module is stripped, so they are found from .init_array and
# .fini_array, not by name.
early=$("$python" "$checkout/scripts/initialiser_instructions.py" "$module") || exit 1
if [[ -n $early ]]; then
  echo "load-time initialisers run instructions the processor check has not yet allowed:" >&2
  echo "$early" >&2
  status=1
fi

refusal="ImportError: _velkarin needs a processor with AVX2, POPCNT, BMI1 and BMI2 instructions"
for cpu in Westmere SandyBridge; do
  code=0
  output=$(qemu-x86_64 -cpu "$cpu" "$python" -c 'import velkarin' 2>&1) || code=$?
  if [[ $code -ne 1 || $(tail -n 1 <<<"$output") != "$refusal" ]]; then
    echo "$cpu: expected exit status 1 and '$refusal', got status $code:" >&2
    echo "$output" >&2
    status=1
  else
    echo "$cpu: import refused with ImportError, exit status 1"
  fi
done

code=0
output=$(qemu-x86_64 -cpu Haswell "$python" - 2>&1 <<'PY'
import velkarin as v

results = {
    "levenshtein_distance('kitten', 'sitting')": v.levenshtein_distance("kitten", "sitting"),
    "fuzz_ratio('abc', 'abd')": round(v.fuzz_ratio("abc", "abd"), 6),
    "jaro_winkler_similarity('MARTHA', 'MARHTA')": round(v.jaro_winkler_similarity("MARTHA", "MARHTA"), 6),
    "extract_one('bostn', ...)": v.extract_one("bostn", ["new york", "boston", "newark"], "ratio", None)[0],
    "BM25Index top document": v.BM25Index(["apple pie", "apple tart", "banana"]).get_top_n("apple pie", 1)[0][0],
}
expected = {
    "levenshtein_distance('kitten', 'sitting')": 3,
    "fuzz_ratio('abc', 'abd')": 66.666667,
    "jaro_winkler_similarity('MARTHA', 'MARHTA')": 0.961111,
    "extract_one('bostn', ...)": "boston",
    "BM25Index top document": "apple pie",
}
for name, value in results.items():
    print(f"{name} = {value!r}")
assert results == expected, (results, expected)
PY
) || code=$?
if [[ $code -ne 0 ]]; then
  echo "Haswell: expected the import and the results to succeed, got status $code:" >&2
  echo "$output" >&2
  status=1
else
  echo "Haswell: imported and computed:"
  grep -v '^qemu-x86_64: warning' <<<"$output" | sed 's/^/  /'
fi
exit $status
