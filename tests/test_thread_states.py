"""An embedding program runs Python under a thread state it made itself, on a thread that already has
one: long calls answer their interruption points under it, holding the lock or not, and return."""

import subprocess

import pytest

from embedding import build_embedding_program, embedding_environment

# Runs argv[1] under a second thread state of the main thread, then ends the interpreter under the
# first one.
OWN_THREAD_STATE = r"""
#include <Python.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Py_Initialize();
    PyThreadState* first = PyThreadState_Get();
    PyThreadState* second = PyThreadState_New(first->interp);
    PyThreadState_Swap(second);
    const int failed = PyRun_SimpleString(argv[1]) != 0;
    PyThreadState_Swap(first);
    PyThreadState_Clear(second);
    PyThreadState_Delete(second);
    if (Py_FinalizeEx() < 0) return 3;
    return failed ? 1 : 0;
}
"""

SETUP = """
import velkarin as v
docs = [" ".join("w%d" % ((i * 7 + j) % 5000) for j in range(20)) for i in range(50000)]
"""

# Each call passes interruption points, the first of which runs the signal check.
CALLS = {
    # The lock held throughout, the build's parallel loops included.
    "building an index": "v.BM25Index(docs).get_top_n('w1 w2', n=3)",
    "a top-n over 30,000 documents": "v.BM25Index(docs[:30000]).get_top_n('w1 w5 w9 w4000', n=2)",
    # The lock released, and taken back with the thread state the call runs under.
    "cdist": "v.cdist(['abcdefgh'] * 50, ['abcdefgx'] * 2000, 'ratio', None)[1:]",
    "extract": "v.extract('abc', ['abd', 'abc'] * 5000, 'ratio', None, limit=1)",
}


@pytest.fixture(scope="module")
def own_thread_state_program(tmp_path_factory):
    return build_embedding_program(tmp_path_factory.mktemp("own_state"), "own_state", OWN_THREAD_STATE)


@pytest.mark.parametrize("what", CALLS)
def test_calls_return_under_a_thread_state_of_the_program_s_own(own_thread_state_program, what):
    source = SETUP + f"print(repr({CALLS[what]}), flush=True)\n"
    # The same call under the interpreter's own thread state.
    names = {}
    exec(SETUP + f"expected = repr({CALLS[what]})", names)
    try:
        proc = subprocess.run([str(own_thread_state_program), source], capture_output=True, text=True,
                              env=embedding_environment(own_thread_state_program.parent), timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{what} hung under the program's own thread state")
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, names["expected"] + "\n", ""), proc.stderr[-2000:]
