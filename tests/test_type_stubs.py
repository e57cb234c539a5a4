"""The type stubs against the runtime, for what stubtest does not compare (which slots a class has,
which attributes can be set, which classes hash), and the user's script of scripts/check_types.sh
run for its own assertions. Signatures and types are stubtest's and mypy's part of the check."""

import ast
import pathlib
import runpy

import pytest

import velkarin

STUB = pathlib.Path(__file__).resolve().parent.parent / "python" / "velkarin" / "__init__.pyi"
USER_SCRIPT = pathlib.Path(__file__).resolve().parent / "type_checks" / "uses_every_family.py"

# Runtime members that the stubs leave out on purpose, so that a checker refuses what always fails.
LEFT_OUT = {
    "__setitem__": "always raises NotImplementedError",
    "__lt__": "answers NotImplemented, so ordering raises TypeError",
    "__le__": "answers NotImplemented, so ordering raises TypeError",
    "__gt__": "answers NotImplemented, so ordering raises TypeError",
    "__ge__": "answers NotImplemented, so ordering raises TypeError",
}
# What every class object carries, `__repr__`, whose type `object` already gives, and the cache of
# slot names that copyreg stores on a class the first time one of its objects is pickled (or fails
# to be, as BM25L's do), which other tests of the suite do before these run.
CLASS_MACHINERY = {"__doc__", "__module__", "__new__", "__repr__", "__slotnames__"}

SAMPLES = [
    pytest.param(lambda: velkarin.Editop("delete", 1, 2), id="Editop"),
    pytest.param(lambda: velkarin.Editops([("delete", 0, 0)], 1, 0), id="Editops"),
    pytest.param(lambda: velkarin.Opcode("equal", 0, 1, 0, 1), id="Opcode"),
    pytest.param(lambda: velkarin.Opcodes([], 1, 1), id="Opcodes"),
    pytest.param(lambda: velkarin.MatchingBlock(0, 0, 1), id="MatchingBlock"),
    pytest.param(lambda: velkarin.ScoreAlignment(50.0, 0, 1, 0, 1), id="ScoreAlignment"),
    pytest.param(lambda: velkarin.BM25Index(["a b"]), id="BM25Index"),
    pytest.param(lambda: velkarin.BM25L(["a b"]), id="BM25L"),
    pytest.param(lambda: velkarin.BM25Plus(["a b"]), id="BM25Plus"),
    pytest.param(lambda: velkarin.BM25T(["a b"]), id="BM25T"),
    pytest.param(lambda: velkarin.HybridSearchIndex(["a b"], [[1.0]]), id="HybridSearchIndex"),
    pytest.param(lambda: velkarin.MultiJoiner(), id="MultiJoiner"),
    pytest.param(lambda: velkarin.BKTree(), id="BKTree"),
]


def stub_module():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def stub_class(name):
    [node] = [n for n in stub_module().body if isinstance(n, ast.ClassDef) and n.name == name]
    return node


def is_property(node):
    return isinstance(node, ast.FunctionDef) and any(
        isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list
    )


def is_class_var(node):
    return "ClassVar" in ast.unparse(node.annotation)


def stub_members(cls_node):
    """(every member name, settable attributes, read-only properties, unhashable), with the
    members of the stub-only bases that share methods between classes."""
    names, settable, read_only, unhashable = set(), set(), set(), False
    bases = [stub_class(base.id) for base in cls_node.bases if isinstance(base, ast.Name)]
    for node in [n for base in bases for n in base.body] + cls_node.body:
        if isinstance(node, ast.FunctionDef):
            names.add(node.name)
            if is_property(node):
                read_only.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            name = node.target.id
            names.add(name)
            if is_class_var(node):
                unhashable |= name == "__hash__"
            else:
                settable.add(name)
    return names, settable, read_only, unhashable


def test_stub_exports_exactly_the_runtime_names_each_with_a_definition():
    module = stub_module()
    [stub_all] = [
        n.value for n in module.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"
    ]
    assert ast.literal_eval(stub_all) == velkarin.__all__
    defined = {n.name for n in module.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    assert set(velkarin.__all__) <= defined
    assert len(velkarin.__all__) == 89


@pytest.mark.parametrize("make", SAMPLES)
def test_stub_class_has_the_runtime_members(make):
    cls = type(make())
    names, _, _, _ = stub_members(stub_class(cls.__name__))
    runtime = set(vars(cls)) - CLASS_MACHINERY - set(LEFT_OUT)
    assert names - {"__new__"} == runtime


@pytest.mark.parametrize("make", SAMPLES)
def test_stub_attributes_are_settable_exactly_where_the_runtime_sets_them(make):
    obj = make()
    _, settable, read_only, _ = stub_members(stub_class(type(obj).__name__))
    for name in settable:
        setattr(obj, name, getattr(obj, name))
    for name in read_only:
        with pytest.raises(AttributeError):
            setattr(obj, name, getattr(obj, name))
    runtime_fields = {n for n, v in vars(type(obj)).items() if type(v).__name__ == "getset_descriptor"}
    assert settable | read_only == runtime_fields


@pytest.mark.parametrize("make", SAMPLES)
def test_stub_marks_unhashable_exactly_the_unhashable_classes(make):
    cls = type(make())
    _, _, _, unhashable = stub_members(stub_class(cls.__name__))
    assert unhashable == (cls.__hash__ is None)


def test_left_out_members_fail_at_runtime():
    script = velkarin.Editops([("delete", 0, 0)], 1, 0)
    with pytest.raises(NotImplementedError):
        script[0] = velkarin.Editop("delete", 0, 0)
    with pytest.raises(TypeError):
        velkarin.Editop("delete", 0, 0) < velkarin.Editop("insert", 0, 0)


def test_user_script_over_every_family_runs():
    runpy.run_path(str(USER_SCRIPT), run_name="__main__")
