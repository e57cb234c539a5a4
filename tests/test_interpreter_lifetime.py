"""An embedding application finalizes the interpreter and initializes it again, importing the module in
each lifetime: every lifetime gets a module of its own whose calls work, with class objects, small
integers and buffer exporters' types of its own interpreter."""

import subprocess

import pytest

from embedding import build_embedding_program, embedding_environment

# Runs argv[1] in argv[2] lifetimes of the interpreter, with ROUND set to the lifetime's number and
# ROUNDS to theirs.
EMBEDDING = r"""
#include <Python.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int rounds = atoi(argv[2]);
    for (int round = 1; round <= rounds; ++round) {
        Py_Initialize();
        char assignment[64];
        snprintf(assignment, sizeof assignment, "ROUND, ROUNDS = %d, %d", round, rounds);
        const int failed = PyRun_SimpleString(assignment) != 0 || PyRun_SimpleString(argv[1]) != 0;
        if (Py_FinalizeEx() < 0) return 3;
        if (failed) return 10 + round;
    }
    return 0;
}
"""

LIFETIME = r"""
import array, pickle, threading, time
import velkarin as v

assert v.levenshtein_distance("abc", "abd") is int("1")  # this interpreter's own small integer
ops = v.levenshtein_editops("kitten", "sitting")
assert type(ops) is v.Editops and isinstance(ops[0], v.Editop)
assert pickle.loads(pickle.dumps(ops)) == ops and repr(ops).startswith("Editops([Editop(tag='replace'")
index = v.BM25Index(["a b c", "b c d", "c d e"] * 10)
assert pickle.loads(pickle.dumps(index)).get_top_n("d", n=3) == index.get_top_n("d", n=3)
assert v.cosine_similarity_matrix([array.array("f", [1, 2])], [array.array("d", [3, 4])]) == \
    v.cosine_similarity_matrix([[1.0, 2.0]], [[3.0, 4.0]])

# Calls that release the lock, on this thread and on another one.
scores = []
worker = threading.Thread(target=lambda: scores.append(v.cdist(["abc"] * 40, ["abd"] * 40, "ratio", None)))
worker.start()
assert v.extract("abc", ["abd", "abc"] * 50, "ratio", None, limit=1) == [("abc", 100.0, 1)]
worker.join()
assert scores[0][1:] == (40, 40)

if ROUND > 1:
    # The new interpreter's own threads keep taking the lock back while the calls of the previous
    # lifetime's daemon threads run to their end.
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        v.cdist(["abcdefgh"] * 20, ["abcdefgx"] * 20, "ratio", None)
if ROUND < ROUNDS:
    # Daemon threads are inside long calls that release the lock when this interpreter ends, their
    # interruption checks spread over the interval between two: those whose check misses the end run
    # on into the next lifetime, and must stop for good at the end of their call instead of taking
    # the new interpreter's lock with this one's freed thread state (a crash, or a report of the
    # sanitizer build).
    import random
    random.seed(ROUND)
    texts = ["".join(random.choice("abcdefghij") for _ in range(200)) for _ in range(2000)]
    def loop():
        while True:
            v.cdist(texts[:100], texts, "ratio", None)
    for _ in range(4):
        threading.Thread(target=loop, daemon=True).start()
        time.sleep(0.013)
print("lifetime", ROUND, "works", flush=True)
"""


@pytest.fixture(scope="module")
def embedding_program(tmp_path_factory):
    """The embedding program, built against the running interpreter's shared library."""
    return build_embedding_program(tmp_path_factory.mktemp("embedding"), "embed", EMBEDDING)


def test_each_lifetime_of_an_embedded_interpreter_imports_and_uses_the_module(embedding_program):
    proc = subprocess.run([str(embedding_program), LIFETIME, "4"], capture_output=True, text=True,
                          env=embedding_environment(embedding_program.parent), timeout=300)
    expected = "".join(f"lifetime {n} works\n" for n in range(1, 5))
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, expected, ""), proc.stderr[-3000:]
