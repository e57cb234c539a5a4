"""The argument parser's messages and the conversion-error rule, on real functions and constructors."""
import re

import pytest

import velkarin

from velkarin import Editop, Opcode, default_process, levenshtein_distance


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: default_process("a", "b"), "default_process() takes 1 positional arguments but 2 were given"),
        (
            lambda: levenshtein_distance("a", "b", "c"),
            "levenshtein_distance() takes 2 positional arguments but 3 were given",
        ),
        (
            lambda: Opcode("equal", 0, 0, 0, 0, 0),
            "Opcode.__new__() takes from 0 to 5 positional arguments but 6 were given",
        ),
        (lambda: default_process(), "default_process() missing 1 required positional argument: 's'"),
        (
            lambda: levenshtein_distance(),
            "levenshtein_distance() missing 2 required positional arguments: 's1' and 's2'",
        ),
        (
            lambda: Editop(),
            "Editop.__new__() missing 3 required positional arguments: 'tag', 'src_pos', and 'dest_pos'",
        ),
        (lambda: Editop("delete", 1), "Editop.__new__() missing 1 required positional argument: 'dest_pos'"),
        (
            lambda: levenshtein_distance("a", "b", cutoff=1),
            "levenshtein_distance() got an unexpected keyword argument 'cutoff'",
        ),
        (
            lambda: levenshtein_distance("a", s1="b"),
            "levenshtein_distance() got multiple values for argument 's1'",
        ),
        (
            lambda: Editop("delete", 1, 2, src_pos=1),
            "Editop.__new__() got multiple values for argument 'src_pos'",
        ),
        # A name is compared whole: a NUL inside does not cut it down to the parameter it starts with.
        (
            lambda: levenshtein_distance("a", "A", **{"processor\x00junk": str.lower}),
            "levenshtein_distance() got an unexpected keyword argument 'processor\x00junk'",
        ),
        (
            lambda: levenshtein_distance("a", "A", **{"s1\x00": "b"}),
            "levenshtein_distance() got an unexpected keyword argument 's1\x00'",
        ),
        (
            lambda: Editop(**{"tag\x00x": "delete", "src_pos": 1, "dest_pos": 2}),
            "Editop.__new__() got an unexpected keyword argument 'tag\x00x'",
        ),
        (
            lambda: Opcode(**{"tag": "equal", "src_start\x00": 0}),
            "Opcode.__new__() got an unexpected keyword argument 'src_start\x00'",
        ),
        (
            lambda: levenshtein_distance("a", "b", **{"score_cutof": 1}),  # a prefix of a name is no name either
            "levenshtein_distance() got an unexpected keyword argument 'score_cutof'",
        ),
    ],
)
def test_parser_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


class IndexRaises:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class MyTypeError(TypeError):
    pass


def test_an_exact_type_error_gets_the_parameter_name():
    with pytest.raises(TypeError) as info:
        levenshtein_distance("a", "b", score_cutoff=1.5)
    assert str(info.value) == "argument 'score_cutoff': 'float' object cannot be interpreted as an integer"


def test_the_replaced_error_keeps_its_cause():
    cause = ValueError("root")
    error = TypeError("inner")
    error.__cause__ = cause
    with pytest.raises(TypeError) as info:
        levenshtein_distance("a", "b", score_cutoff=IndexRaises(error))
    assert str(info.value) == "argument 'score_cutoff': inner"
    assert info.value.__cause__ is cause


@pytest.mark.parametrize(
    "error",
    [OverflowError("too big"), MyTypeError("subclass"), ValueError("value")],
)
def test_other_conversion_errors_pass_unchanged(error):
    with pytest.raises(type(error)) as info:
        levenshtein_distance("a", "b", score_cutoff=IndexRaises(error))
    assert info.value is error


def test_negative_unsigned_value_raises_the_interpreters_overflow_error():
    with pytest.raises(OverflowError) as info:
        levenshtein_distance("a", "b", score_cutoff=-1)
    assert not str(info.value).startswith("argument")


def test_whole_names_still_match():
    assert levenshtein_distance("a", "A", **{"processor": str.lower}) == 0
    assert Editop(**{"tag": "delete", "src_pos": 1, "dest_pos": 2}).tag == "delete"


def test_cutoff_is_keyword_only():
    with pytest.raises(TypeError):
        levenshtein_distance("a", "b", 2)


# --- parameters whose default is None ------------------------------------------------------------
# Every parameter a signature shows as `=None` reads None as left out. Each is found from the text
# signatures of the whole module, so a new one must join the table below; the table gives the call
# around it and a value that changes the call's result (None for a parameter that is never read),
# so that a parameter left unread does not pass for one that reads None as left out.

CORPUS = ["the quick brown fox", "lazy dog sleeps", "the fox and the dog"]
EMBEDDINGS = [[1.0, 0.0], [0.0, 1.0], [0.7, 0.7]]
METADATA = ['{"a": 2}', "{}", '{"a": 1}']


def none_default_parameters():
    """(owner, parameter) for every parameter shown with the default None, owner "f" or "Class.method"."""
    found = []
    for name in velkarin.__all__:
        obj = getattr(velkarin, name)
        owners = [(name, getattr(obj, "__text_signature__", None))]
        if isinstance(obj, type):
            owners += [(f"{name}.{m}", getattr(f, "__text_signature__", None)) for m, f in vars(obj).items()]
        for owner, signature in owners:
            found += [(owner, parameter) for parameter in re.findall(r"(\w+)=None\b", signature or "")]
    return found


def results(value):
    """A result compared as its repr, iterators read out, so that NaN equals NaN and -0.0 is not 0.0."""
    return repr(list(value) if type(value).__name__ == "generator" else value)


def cutoff_changing(function_name):
    """A cutoff that changes the result of the pair below: 0 caps a distance, 100 zeroes a similarity."""
    return 0 if function_name.endswith("distance") else 100


def first_letter(s):
    """A processor that changes every score below."""
    return s[:1]


BATCH_VALUES = {"processor": first_letter, "score_cutoff": 100}
ALLOWED = [False, True, True]


def metric_call(name, parameter):
    values = {"processor": first_letter, "score_cutoff": cutoff_changing(name), "weights": (1, 1, 5)}
    given = values[parameter]
    return (lambda **kw: getattr(velkarin, name)("kitten", "kitchen", **kw)), given


def batch_call(name, query, choices):
    function = getattr(velkarin, name)
    return lambda owner, p: (lambda **kw: function(query, choices, "fuzz_ratio", None, **kw), BATCH_VALUES[p])


def bm25_call(method):
    def call_of_class(owner, parameter):
        cls = getattr(velkarin, owner.split(".")[0])
        return (lambda **kw: getattr(cls(CORPUS), method)("fox", **kw)), ALLOWED

    return call_of_class


def hybrid():
    index = velkarin.HybridSearchIndex(CORPUS, EMBEDDINGS)
    index.set_metadata_json(METADATA)
    return index


def new_hybrid(**kw):
    index = velkarin.HybridSearchIndex(CORPUS, **kw)
    return index.__reduce__(), index.has_vectors, index.search("fox dog", n=3)


def add_array_then_join(owner, parameter):
    # The other two channels given, so that the array is never empty of them.
    others = {"texts": ["new york", "boston"], "sparse": [{1: 1.0}, {2: 1.0}], "dense": [[1.0, 0.0], [0.0, 1.0]]}
    del others[parameter]

    def call(**kw):
        joiner = velkarin.MultiJoiner()
        joiner.add_array("a", **others, **kw)
        joiner.add_array("b", texts=["york", "bostn"], sparse=[{2: 1.0}, {1: 1.0}], dense=[[0.0, 1.0], [1.0, 0.0]])
        return joiner.join()

    given = {"texts": ["boston", "new york"], "sparse": [{2: 1.0}, {1: 1.0}], "dense": [[0.0, 1.0], [1.0, 0.0]]}
    return call, given[parameter]


def joined(method, *args):
    def call_of_method(owner, parameter):
        def call(**kw):
            joiner = velkarin.MultiJoiner()
            joiner.add_array("a", texts=["new york", "boston"])
            joiner.add_array("b", texts=["york", "bostn", "new york city"])
            return getattr(joiner, method)(*args, **kw)

        return call, 100

    return call_of_method


# owner (a BM25 method under its own name for all four classes) -> (owner, parameter) ->
# (the call taking the parameter by keyword, a value that changes its result)
CALLS = {
    # `default_process` accepts a processor and never calls it.
    "default_process": lambda owner, p: (lambda **kw: velkarin.default_process("Ab C!", **kw), None),
    "extract": batch_call("extract", "kitten", ["sitting", "kitten"]),
    "extract_one": batch_call("extract_one", "kitten", ["sitting", "kittens"]),
    "extract_iter": batch_call("extract_iter", "kitten", ["sitting", "kitten"]),
    "cdist": batch_call("cdist", ["kitten"], ["sitting", "kitten"]),
    "get_scores_filtered": bm25_call("get_scores_filtered"),
    "get_top_n_filtered": bm25_call("get_top_n_filtered"),
    "get_top_n_rrf_filtered": bm25_call("get_top_n_rrf_filtered"),
    "HybridSearchIndex": lambda owner, p: (
        new_hybrid,
        {"embeddings": EMBEDDINGS, "algorithm": "bm25l", "delta": 2.0}[p],
    ),
    # "zzz" has no BM25 hit: every document is ranked, by the query embedding too when one is given.
    "HybridSearchIndex.search": lambda owner, p: (lambda **kw: hybrid().search("zzz", **kw), [0.0, 1.0]),
    "HybridSearchIndex.search_filtered": lambda owner, p: (
        lambda **kw: hybrid().search_filtered("zzz", **kw),
        {"query_embedding": [0.0, 1.0], "allowed": ALLOWED}[p],
    ),
    "HybridSearchIndex.search_filtered_sorted": lambda owner, p: (
        lambda **kw: hybrid().search_filtered_sorted("the dog", **kw),
        {"query_embedding": [0.0, 1.0], "filter_json": '["exists", "a"]', "sort_keys": [("a", False)]}[p],
    ),
    "MultiJoiner.add_array": add_array_then_join,
    "MultiJoiner.join": joined("join"),
    "MultiJoiner.join_pair": joined("join_pair", "a", "b"),
}


def call_of(owner, parameter):
    if owner in CALLS:
        return CALLS[owner](owner, parameter)
    if owner.startswith("BM25") and owner.split(".")[-1] in CALLS:
        return CALLS[owner.split(".")[-1]](owner, parameter)
    if parameter in ("processor", "score_cutoff", "weights") and "." not in owner:
        return metric_call(owner, parameter)
    raise AssertionError(f"{owner}({parameter}=None) has no call in the table")


@pytest.mark.parametrize(
    "owner, parameter", none_default_parameters(), ids=[f"{o}-{p}" for o, p in none_default_parameters()]
)
def test_none_reads_as_the_parameter_left_out(owner, parameter):
    function, changing = call_of(owner, parameter)
    left_out = results(function())
    assert results(function(**{parameter: None})) == left_out
    if changing is not None:
        assert results(function(**{parameter: changing})) != left_out


def test_every_family_has_parameters_whose_default_is_none():
    owners = {owner for owner, _ in none_default_parameters()}
    assert {"levenshtein_distance", "fuzz_ratio", "cdist", "BM25T.get_scores_filtered", "MultiJoiner.join"} <= owners
