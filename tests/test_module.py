import functools
import importlib
import os
import platform
import shutil
import subprocess
import sys
import textwrap

import pytest

import _velkarin
import velkarin


def test_module_docstring_is_empty():
    assert _velkarin.__doc__ == ""


def test_package_reexports_the_same_objects():
    assert velkarin.__all__ == _velkarin.__all__
    for name in _velkarin.__all__:
        assert getattr(velkarin, name) is getattr(_velkarin, name)


def test_all_starts_in_registration_order():
    names = _velkarin.__all__
    assert len(names) == len(set(names))
    assert "default_process" in names


def test_import_again_gives_the_same_module_without_growing_all():
    before = list(_velkarin.__all__)
    del sys.modules["_velkarin"]
    again = importlib.import_module("_velkarin")
    assert again is _velkarin
    assert again.__all__ == before


def test_functions_are_bound_to_the_module():
    f = _velkarin.default_process
    assert f.__self__ is _velkarin
    assert f.__module__ == "_velkarin"
    assert f.__text_signature__ == "(s, *, processor=None)"
    assert f.__doc__ is None


# Sub-interpreters, "legacy" ones that share the main one's lock and "isolated" ones with a lock of
# their own (3.12 on; before, the flag isolates less), are refused at import. The module once served
# the sub-interpreter that imported first, and on 3.10 and 3.11 its calls then hung: each scenario runs in a process of its own with a timeout, and
# tries every kind of call in the sub-interpreter should the import succeed. Makers: `_testcapi`'s
# `run_in_subinterp` (legacy), and the private module of interpreters, renamed in 3.13, which then
# also reports a failure of the code run in one as a returned description instead of raising it.
SUB_INTERPRETER = """
import sys
maker, kind, main_first = sys.argv[1], sys.argv[2], sys.argv[3] == "main-first"
script = '''
try:
    import velkarin as v
except ImportError as e:
    result = "ImportError: " + str(e)
else:
    v.levenshtein_distance("abc", "abd")
    v.extract("abc", ["abd"] * 10, "ratio", None)
    v.extract("abc", ["abd"] * 100, "ratio", None)  # more than 31 choices: the lock is released
    v.cdist(["abc"] * 40, ["abd"] * 40, "ratio", None)
    v.BM25Index(["a b c"] * 20_000).get_top_n("a", n=3)
    result = "worked"
print(result, flush=True)
'''
if main_first:
    import velkarin
if maker == "run_in_subinterp":
    try:
        from _testcapi import run_in_subinterp
    except ImportError:
        raise SystemExit(77)
    if run_in_subinterp(script) != 0:
        raise SystemExit("the sub-interpreter's script failed")
else:
    try:
        import _interpreters as interpreters
        create = interpreters.create
    except ImportError:
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            raise SystemExit(77)
        create = lambda kind: interpreters.create(isolated=kind == "isolated")
    failure = interpreters.run_string(create(kind), script)
    if failure is not None:
        raise SystemExit(failure.formatted)
import velkarin as v
print(v.extract("abc", ["abc", "abd"] * 20, "ratio", None, limit=1), flush=True)
"""

LIBRARY_REFUSAL = (
    "ImportError: _velkarin does not support sub-interpreters: it can only be imported in the main interpreter"
)
INTERPRETER_REFUSAL = "ImportError: module _velkarin does not support loading in subinterpreters"
MAIN_WORKS = "[('abc', 100.0, 0)]"


@pytest.fixture(scope="module")
def module_path(tmp_path_factory):
    """A folder holding only the module under test and its package, for interpreters of any version."""
    folder = tmp_path_factory.mktemp("module")
    (folder / os.path.basename(_velkarin.__file__)).symlink_to(_velkarin.__file__)
    (folder / "velkarin").symlink_to(os.path.dirname(velkarin.__file__))
    return str(folder)


@functools.cache
def other_interpreters():
    """(version, executable) of the supported interpreters on this machine but the running one."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = subprocess.run(["bash", os.path.join(root, "scripts", "find_pythons.sh")], capture_output=True, text=True)
    running = os.path.realpath(sys.executable)
    pairs = [line.split(" ", 1) for line in found.stdout.splitlines()]
    return [(tuple(int(n) for n in version.split(".")[:2]), path) for version, path in pairs if path != running]


def refusal(version, maker, kind, order):
    # An isolated sub-interpreter refuses a module made as this one is by itself from 3.13, and on
    # 3.12 once the main interpreter has imported it; the module's init refuses every other.
    isolated = maker == "interpreters" and kind == "isolated"
    by_interpreter = isolated and (version >= (3, 13) or (version >= (3, 12) and order == "main-first"))
    return INTERPRETER_REFUSAL if by_interpreter else LIBRARY_REFUSAL


def run_sub_interpreter(executable, path, maker, kind, order):
    """The lines the scenario printed, or None when the interpreter cannot make such a sub-interpreter."""
    try:
        proc = subprocess.run([executable, "-c", SUB_INTERPRETER, maker, kind, order], capture_output=True,
                              text=True, env=dict(os.environ, PYTHONPATH=path), timeout=60)
    except subprocess.TimeoutExpired:
        proc = None
    if proc is None:
        pytest.fail(f"{executable}, {maker} {kind} {order}: a call hung")
    if proc.returncode == 77:
        return None
    assert proc.returncode == 0, (executable, proc.stderr)
    return proc.stdout.splitlines()


SCENARIOS = [
    (maker, kind, order)
    for maker, kind in [("run_in_subinterp", "legacy"), ("interpreters", "legacy"), ("interpreters", "isolated")]
    for order in ["sub-first", "main-first"]
]


@pytest.mark.parametrize("maker, kind, order", SCENARIOS)
def test_sub_interpreter_import_is_refused_and_the_main_one_still_works(module_path, maker, kind, order):
    # Refused whether or not the main interpreter imported first; a refusal leaves nothing behind
    # that keeps the main interpreter from importing afterwards.
    lines = run_sub_interpreter(sys.executable, module_path, maker, kind, order)
    if lines is None:
        pytest.skip(f"this Python has no {maker}")
    assert lines == [refusal(sys.version_info, maker, kind, order), MAIN_WORKS]


@pytest.mark.parametrize("maker, kind, order", SCENARIOS)
def test_the_module_file_refuses_sub_interpreters_alike_in_every_interpreter(module_path, maker, kind, order):
    interpreters = other_interpreters()
    if not interpreters:
        pytest.skip("no other supported interpreter on this machine")
    for version, executable in interpreters:
        lines = run_sub_interpreter(executable, module_path, maker, kind, order)
        if lines is not None:
            assert lines == [refusal(version, maker, kind, order), MAIN_WORKS], executable


def test_load_time_code_runs_no_instruction_the_processor_check_guards():
    # The library's load-time initialisers run before PyInit__velkarin can refuse an older
    # processor with ImportError: one AVX, BMI or POPCNT instruction reachable from them stops
    # the import with SIGILL there instead.
    if platform.machine() != "x86_64":
        pytest.skip("the processor check exists on x86-64 only")
    if shutil.which("objdump") is None or shutil.which("readelf") is None:
        pytest.skip("binutils (objdump, readelf) are not installed")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scan = subprocess.run(
        [sys.executable, os.path.join(root, "scripts", "initialiser_instructions.py"), _velkarin.__file__],
        capture_output=True, text=True,
    )
    assert scan.returncode == 0, scan.stderr
    assert "load-time initialisers" in scan.stderr
    assert scan.stdout == ""


# Each source puts one POPCNT where the scan must see it, or where no load or exit path reaches it.
SCANNED_COUNT = """
    volatile unsigned long long seed = 5;
    volatile int sink = 0;
    __attribute__((noinline)) int count() { return __builtin_popcountll(seed); }
"""


@pytest.mark.parametrize("source, reachable", [
    ("int counted = count();", True),  # a dynamic initialiser
    ("struct Counter { constexpr Counter() = default; ~Counter() { sink = count(); } };"
     " constinit Counter counter;", True),  # its destructor is registered at load and runs at exit
    ("__attribute__((destructor)) void at_exit() { sink = count(); }", True),  # runs at exit
    ("extern \"C\" int plain() { return 0; }"
     " extern \"C\" void* resolve() { sink = count(); return reinterpret_cast<void*>(&plain); }"
     " extern \"C\" int chosen() __attribute__((ifunc(\"resolve\"))); int (*volatile pick)() = &chosen;",
     True),  # an ifunc resolver runs while the module is relocated
    ("extern \"C\" int exported() { return count(); }", False),  # only a caller runs it
])
def test_initialiser_scan_follows_load_and_exit_paths(tmp_path, source, reachable):
    # An import refused by the processor check still ends the process normally, so the code run at
    # exit must pass the scan as much as the load-time initialisers.
    if platform.machine() != "x86_64":
        pytest.skip("the scan reads x86-64 code")
    if any(shutil.which(tool) is None for tool in ("objdump", "readelf", "g++")):
        pytest.skip("binutils and g++ are needed")
    (tmp_path / "probe.cpp").write_text(SCANNED_COUNT + source + "\n")
    # Built as the module is: hidden symbols and no PLT, so that its calls are direct.
    subprocess.run(["g++", "-std=c++20", "-O2", "-mpopcnt", "-fPIC", "-fvisibility=hidden", "-fno-plt", "-shared",
                    "-o", str(tmp_path / "probe.so"), str(tmp_path / "probe.cpp")], check=True)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scan = subprocess.run(
        [sys.executable, os.path.join(root, "scripts", "initialiser_instructions.py"), str(tmp_path / "probe.so")],
        capture_output=True, text=True,
    )
    assert scan.returncode == 0, scan.stderr
    assert ("popcnt" in scan.stdout) == reachable, scan.stdout


BATCH_NAMES = ["extract", "extract_one", "extract_iter", "cdist"]

BM25_NAMES = ["BM25Index", "BM25L", "BM25Plus", "BM25T"]

HYBRID_NAMES = ["HybridSearchIndex", "cosine_similarity_matrix"]

JOIN_NAMES = ["MultiJoiner"]

FUZZ_NAMES = [
    "fuzz_ratio",
    "fuzz_partial_ratio",
    "fuzz_partial_ratio_alignment",
    "fuzz_token_sort_ratio",
    "fuzz_token_set_ratio",
    "fuzz_token_ratio",
    "fuzz_partial_token_sort_ratio",
    "fuzz_partial_token_set_ratio",
    "fuzz_partial_token_ratio",
    "fuzz_wratio",
    "fuzz_qratio",
]

ALL_NAMES = (
    ["Editop", "Editops", "Opcode", "Opcodes", "MatchingBlock", "ScoreAlignment", "default_process"]
    + BATCH_NAMES
    + BM25_NAMES
    + HYBRID_NAMES
    + JOIN_NAMES
    + FUZZ_NAMES
    + [
        f"{metric}_{measure}"
        for metric, extra in [
            ("levenshtein", True),
            ("hamming", True),
            ("indel", True),
            ("jaro", False),
            ("jaro_winkler", False),
            ("lcs_seq", True),
            ("osa", False),
            ("damerau_levenshtein", False),
            ("prefix", False),
            ("postfix", False),
        ]
        for measure in ["distance", "similarity", "normalized_distance", "normalized_similarity"]
        + (["editops", "opcodes"] if extra else [])
    ]
    + ["soundex_encode", "soundex_distance", "soundex_similarity"]
    + ["soundex_normalized_similarity", "soundex_normalized_distance"]
    + ["gotoh_distance", "gotoh_similarity", "gotoh_normalized_distance", "gotoh_normalized_similarity"]
    + ["sorensen_dice", "jaccard", "BKTree"]
)


def test_all_lists_every_name_in_registration_order():
    assert _velkarin.__all__ == ALL_NAMES


@pytest.mark.parametrize(
    "name, signature",
    [
        ("levenshtein_distance", "(s1, s2, *, weights=None, processor=None, score_cutoff=None)"),
        ("hamming_similarity", "(s1, s2, *, pad=True, processor=None, score_cutoff=None)"),
        ("jaro_winkler_distance", "(s1, s2, *, prefix_weight=0.1, processor=None, score_cutoff=None)"),
        ("indel_normalized_similarity", "(s1, s2, *, processor=None, score_cutoff=None)"),
        ("lcs_seq_opcodes", "(s1, s2, *, processor=None)"),
        ("hamming_editops", "(s1, s2, *, pad=True, processor=None)"),
        ("soundex_encode", "(s)"),
        ("soundex_distance", "(s1, s2)"),
        ("gotoh_distance", "(s1, s2, *, open_penalty=1.0, extend_penalty=0.5, processor=None, score_cutoff=None)"),
        ("jaccard", "(s1, s2, *, n=2, processor=None, score_cutoff=None)"),
    ],
)
def test_function_documentation(name, signature):
    function = getattr(_velkarin, name)
    assert function.__text_signature__ == signature
    assert function.__doc__ is None
    assert function.__module__ == "_velkarin"


def test_every_class_belongs_to_the_package_and_cannot_be_subclassed():
    for name in ["Editop", "Editops", "Opcode", "Opcodes", "MatchingBlock", "ScoreAlignment", "BKTree"]:
        cls = getattr(_velkarin, name)
        assert cls.__module__ == "velkarin" and cls.__qualname__ == name
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


# Properties of each kind: (class, property, docstring); the fields Python code may assign have none.
PROPERTIES = [
    ("BM25Index", "num_docs", "Number of documents in the index."),
    ("BM25L", "num_docs", ""),
    ("BM25Plus", "num_docs", ""),
    ("BM25T", "num_docs", ""),
    ("HybridSearchIndex", "num_docs", "Number of documents in the index."),
    ("HybridSearchIndex", "has_vectors", "Whether the index has dense vector embeddings."),
    ("HybridSearchIndex", "dim", "Embedding dimensionality (0 if no embeddings)."),
    ("HybridSearchIndex", "has_metadata", "Whether the index holds metadata on the native side for fast filtering."),
    ("MultiJoiner", "num_arrays", "Number of arrays currently registered."),
    ("Editops", "src_len", ""),
    ("Editop", "tag", ""),
    ("ScoreAlignment", "score", ""),
]


@pytest.mark.parametrize("name, attr, doc", PROPERTIES)
def test_property_refuses_a_foreign_object_before_it_borrows(name, attr, doc):
    # A getter reads `self` as its class's instance without a check of its own: the descriptor's is the one.
    descriptor = vars(getattr(_velkarin, name))[attr]
    assert descriptor.__doc__ == doc
    refusal = f"^descriptor '{attr}' for 'velkarin.{name}' objects doesn't apply to a '"
    for foreign in (object(), 5, "text", _velkarin.BKTree()):
        with pytest.raises(TypeError, match=refusal):
            descriptor.__get__(foreign)
        with pytest.raises(TypeError, match=refusal):
            descriptor.__set__(foreign, 1)
