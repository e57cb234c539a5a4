import copy
import pickle

import pytest
from hypothesis import given, settings, strategies as st

import velkarin
from velkarin import BKTree


def byte_levenshtein(a, b):
    a, b = a.encode(), b.encode()
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (x != y))
    return row[-1]


def dedupe_reference(existing, items, threshold):
    kept, seen = [], list(existing)
    for item in items:
        if all(byte_levenshtein(other, item) > threshold for other in seen):
            kept.append(item)
            seen.append(item)
    return kept


def test_new_tree_is_empty():
    tree = BKTree()
    assert tree.all_values() == []
    assert tree.__getstate__() == []
    assert tree.__reduce__() == (BKTree, (), [])


def test_insert_drops_duplicates_and_keeps_the_root_first():
    tree = BKTree()
    for item in ["root", "a", "a", "rot", "root"]:
        assert tree.insert(item) is None
    values = tree.all_values()
    assert values[0] == "root"
    assert sorted(values) == ["a", "root", "rot"]


@pytest.mark.parametrize(
    "items, threshold, kept",
    [
        (["a", "a", "b"], 0, ["a", "b"]),
        (["a", "a", "b"], 1, ["a"]),  # b is at distance 1 from a
        ([], 5, []),
        (["e", "é", "f"], 1, ["e", "é"]),  # é is two UTF-8 bytes, at distance 2 from e
        (("abc", "abd", "xyz"), 1, ["abc", "xyz"]),  # any sequence of str
        (["a", "zzzz"], 2 ** 64 - 1, ["a"]),  # the largest threshold does not wrap
    ],
)
def test_dedupe_on_an_empty_tree(items, threshold, kept):
    tree = BKTree()
    assert tree.dedupe(items, threshold) == kept
    assert sorted(tree.all_values()) == sorted(kept)


# The tree compares whole strings, common ends included, so the first element of one can match the
# other anywhere, its first position and the 64th included.
@pytest.mark.parametrize(
    "held, item, distance",
    [
        ("abc", "axy", 2),  # the first elements match
        ("abc", "zab", 2),  # the first element matches nowhere
        ("xyza", "azzz", 3),  # matches at the pattern's last position only
        ("a" * 63 + "b", "b" + "a" * 63, 2),  # a full word, matching at position 64
        ("b" + "a" * 63, "b" * 64, 63),
        ("ab" * 32, "ba" * 32, 2),
        # one element against a full word: the first step alone gives the distance
        ("a" * 64, "b", 64),
        ("a" * 64, "a", 63),
        ("a" * 63 + "b", "b", 63),
    ],
)
def test_dedupe_distance_where_the_first_element_matches(held, item, distance):
    assert byte_levenshtein(held, item) == distance
    for first, second in [(held, item), (item, held)]:
        for threshold, kept in [(distance - 1, [second]), (distance, [])]:
            tree = BKTree()
            tree.insert(first)
            assert tree.dedupe([second], threshold) == kept


def test_dedupe_compares_with_what_the_tree_already_holds():
    tree = BKTree()
    tree.insert("hello")
    assert tree.dedupe(["hallo", "world", "hello"], 1) == ["world"]


@pytest.mark.parametrize(
    "items, threshold, error, message",
    [
        ("abc", 1, TypeError, "^argument 'items': .*'str'"),  # a str is not taken as a list
        (5, 1, TypeError, "^argument 'items': 'int' object cannot be converted to 'Sequence'$"),
        ({"a"}, 1, TypeError, "^argument 'items': 'set' object cannot be converted to 'Sequence'$"),
        (["a", 5], 1, TypeError, "^argument 'items': 'int' object cannot be converted to 'str'$"),
        (["a"], -1, OverflowError, None),
        (["a"], 1.5, TypeError, "^argument 'threshold': "),
    ],
)
def test_dedupe_argument_errors_leave_the_tree_unchanged(items, threshold, error, message):
    tree = BKTree()
    tree.insert("q")
    with pytest.raises(error, match=message):
        tree.dedupe(items, threshold)
    assert tree.all_values() == ["q"]


class ReadsTreeWhileIterated(list):
    def __init__(self, items, tree):
        super().__init__(items)
        self.tree = tree

    def __iter__(self):
        yield self[0]
        self.tree.all_values()
        yield from self[1:]


def test_reading_the_tree_during_dedupe_is_a_borrow_conflict():
    tree = BKTree()
    tree.insert("q")
    items = ReadsTreeWhileIterated(["a", "b"], tree)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        tree.dedupe(items, 0)
    assert tree.all_values() == ["q"]
    assert tree.dedupe(["a"], 0) == ["a"]  # the borrow was released


def calls_back_while_held(tree, method, inner):
    """Runs `method` on `tree` with arguments whose conversion calls `inner(tree)` in the middle;
    returns what `inner` raised."""
    seen = []

    def callback():
        try:
            inner(tree)
        except RuntimeError as error:
            seen.append(str(error))

    def elements():
        yield "a"
        callback()
        yield "b"

    class Threshold:
        def __index__(self):
            callback()
            return 0

    if method == "dedupe items":
        tree.dedupe(list_like_of(elements), 0)
    elif method == "dedupe threshold":
        tree.dedupe(["a", "b"], Threshold())
    else:
        tree.__setstate__(elements())
    return seen


def list_like_of(generate):
    class Items(list):
        def __iter__(self):
            return generate()

    return Items(["a", "b"])


@pytest.mark.parametrize("method", ["dedupe items", "dedupe threshold", "__setstate__"])
@pytest.mark.parametrize(
    "inner, message",
    [
        (lambda tree: tree.all_values(), "Already mutably borrowed"),
        (lambda tree: tree.__getstate__(), "Already mutably borrowed"),
        (lambda tree: tree.__reduce__(), "Already mutably borrowed"),
        (lambda tree: tree.insert("z"), "Already borrowed"),
        (lambda tree: tree.dedupe(["z"], 0), "Already borrowed"),
        (lambda tree: tree.__setstate__(["z"]), "Already borrowed"),
    ],
)
def test_a_mutating_method_holds_the_tree_for_its_whole_run(method, inner, message):
    tree = BKTree()
    tree.insert("root")
    assert calls_back_while_held(tree, method, inner) == [message]
    # The inner call changed nothing, and the outer one finished and let go of the tree.
    expected = ["a", "b"] if method == "__setstate__" else ["a", "b", "root"]
    assert sorted(tree.all_values()) == expected
    tree.insert("last")
    assert "last" in tree.all_values()


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_every_pickle_protocol_and_copy_rebuild_the_tree(protocol):
    tree = BKTree()
    tree.dedupe(["apple", "apply", "banana", "ápple"], 0)
    for rebuilt in (pickle.loads(pickle.dumps(tree, protocol=protocol)), copy.copy(tree), copy.deepcopy(tree)):
        assert type(rebuilt) is BKTree
        assert rebuilt.all_values()[0] == "apple"
        assert sorted(rebuilt.all_values()) == sorted(tree.all_values())
    assert pickle.loads(pickle.dumps(BKTree(), protocol=protocol)).all_values() == []


class LyingLength(list):
    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length


@pytest.mark.parametrize("length", [2 ** 62, 2 ** 63 - 1, ValueError("no length"), 0])
def test_a_lying_length_only_sizes_a_capped_reservation(length):
    tree = BKTree()
    assert tree.dedupe(LyingLength(["a", "bb"], length), 0) == ["a", "bb"]
    tree.__setstate__(LyingLength(["x", "y"], length))
    assert sorted(tree.all_values()) == ["x", "y"]


@pytest.mark.parametrize(
    "state, error",
    [
        (5, TypeError),  # not iterable
        (["a", 5], TypeError),  # a bad element
        (iter(["a", "b", ZeroDivisionError]), TypeError),
    ],
)
def test_setstate_replaces_only_after_reading_the_whole_state(state, error):
    tree = BKTree()
    tree.dedupe(["keep", "these"], 0)
    with pytest.raises(error):
        tree.__setstate__(state)
    assert sorted(tree.all_values()) == ["keep", "these"]


def test_setstate_error_from_a_failing_iterator_passes_unchanged():
    def failing():
        yield "a"
        raise ZeroDivisionError

    tree = BKTree()
    tree.insert("keep")
    with pytest.raises(ZeroDivisionError):
        tree.__setstate__(failing())
    assert tree.all_values() == ["keep"]


def test_setstate_replaces_the_contents():
    tree = BKTree()
    tree.insert("old")
    assert tree.__setstate__(["new", "newer", "new"]) is None
    assert tree.all_values()[0] == "new"
    assert sorted(tree.all_values()) == ["new", "newer"]


def test_pickle_round_trip():
    tree = BKTree()
    tree.dedupe(["apple", "apply", "banana", "cherry", "ápple"], 0)
    copy = pickle.loads(pickle.dumps(tree))
    assert type(copy) is BKTree
    assert copy.all_values()[0] == "apple"
    assert sorted(copy.all_values()) == sorted(tree.all_values())


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: BKTree(1), "takes 0 positional arguments but 1 was given"),
        (lambda: BKTree(x=1), "unexpected keyword argument 'x'"),
        (lambda: BKTree().insert(), "missing 1 required positional argument: 'item'"),
        (lambda: BKTree().insert(b"a"), "^argument 'item': 'bytes' object cannot be converted to 'str'$"),
        (lambda: BKTree.all_values(5), "BKTree"),  # the interpreter's descriptor refuses a foreign self
    ],
)
def test_call_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_class_shape():
    assert BKTree.__text_signature__ == "()"
    assert BKTree.__doc__ is None
    assert BKTree.all_values.__doc__ == "Collect all values in the tree via DFS."
    assert velkarin.__all__[-1] == "BKTree"
    with pytest.raises(TypeError):
        type("Sub", (BKTree,), {})


@settings(max_examples=150, deadline=None)
@given(
    st.lists(st.text(alphabet="abcé", max_size=4), max_size=6),
    st.lists(st.text(alphabet="abcé", max_size=4), max_size=25),
    st.integers(0, 3),
)
def test_dedupe_matches_reference(existing, items, threshold):
    tree = BKTree()
    for item in existing:
        tree.insert(item)
    present = list(dict.fromkeys(existing))
    assert tree.dedupe(items, threshold) == dedupe_reference(present, items, threshold)
    values = tree.all_values()
    assert len(values) == len(set(values))
    assert sorted(values) == sorted(present + dedupe_reference(present, items, threshold))
    if existing:
        assert values[0] == existing[0]
    rebuilt = pickle.loads(pickle.dumps(tree))
    assert sorted(rebuilt.all_values()) == sorted(values)
