#!/usr/bin/env python3
"""Random and hostile calls of every public name of _velkarin and of every method, property and
special operation of every class, looking for crashes, sanitizer reports, internal errors and hangs.

    python3 scripts/fuzz_calls.py --seconds 60 [--seed N]   # a campaign, run in a worker process
    python3 scripts/fuzz_calls.py --seed N --call K         # replay call K alone, printing its steps
    python3 scripts/fuzz_calls.py --seed N --first A --call K   # replay calls A to K

Names, classes, methods and properties are found from `__all__` and the classes' own attributes,
so every name added later is fuzzed without a change here. Each call draws everything from its own
generator, seeded by the run's seed and the call number, so it replays alone. A Python exception is
an ordinary outcome; a crash, a sanitizer report, a call still running after the watchdog's limit,
the library's InternalError, or a copy or pickle that is not equal to its original (while no other
thread writes to it) fails the run with the seed and the call.
"""
import argparse
import copy
import faulthandler
import gc
import inspect
import json
import math
import operator
import os
import pickle
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import weakref

try:
    import numpy
except ImportError:  # the campaign runs without numpy arrays then
    numpy = None

WATCHDOG_SECONDS = int(os.environ.get("VELKARIN_FUZZ_WATCHDOG", "20"))


# --- hostile objects ------------------------------------------------------------------------------

class Hostile:
    """Base of the objects below: a short, safe repr for the replay printout."""

    def __repr__(self):
        return f"{type(self).__name__}{self.describe()}"

    def describe(self):
        return ""


class LyingLength(Hostile):
    """A sequence whose __len__ lies (or raises) about the items it really yields."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def describe(self):
        return f"({self.items!r}, len={self.length!r})"

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return self.length

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


class RaisingIter(Hostile):
    def __init__(self, error):
        self.error = error

    def describe(self):
        return f"({self.error!r})"

    def __iter__(self):
        raise self.error

    def __len__(self):
        return 3

    def __getitem__(self, index):
        raise self.error


class FailingMidway(Hostile):
    """Yields some items, then raises from the iterator."""

    def __init__(self, items, error):
        self.items, self.error = items, error

    def describe(self):
        return f"({self.items!r}, {self.error!r})"

    def __iter__(self):
        yield from self.items
        raise self.error


class Index(Hostile):
    """An integer by __index__ that first runs `action` (which may raise or change other objects)."""

    def __init__(self, value, action=None):
        self.value, self.action = value, action

    def describe(self):
        return f"({self.value!r}, {self.action!r})"

    def __index__(self):
        if self.action is not None:
            self.action()
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value

    def __float__(self):
        return float(self.__index__())


class FloatLike(Hostile):
    def __init__(self, value):
        self.value = value

    def describe(self):
        return f"({self.value!r})"

    def __float__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class Unhashable(Hostile):
    """Hashing, comparing and printing all raise: an element that the library must turn into errors."""

    def __init__(self, error):
        self.error = error

    def describe(self):
        return f"({self.error!r})"

    def __hash__(self):
        raise self.error

    def __eq__(self, other):
        raise self.error

    def __str__(self):
        raise self.error

    def __bool__(self):
        raise self.error


class Action(Hostile):
    """A callable: a processor, a scorer or a side effect. `kind` says what it does."""

    def __init__(self, kind, payload=None, target=None, rng=None):
        self.kind, self.payload, self.target, self.rng = kind, payload, target, rng

    def describe(self):
        return f"({self.kind!r}, {self.payload!r})"

    def __call__(self, *args, **kwargs):
        if self.kind == "raise":
            raise self.payload
        if self.kind == "return":
            return self.payload
        if self.kind == "mutate":
            mutate(self.target, self.rng)
            return args[0] if args else None
        if self.kind == "lower":
            return args[0].lower() if args and isinstance(args[0], (str, bytes)) else args[0] if args else None
        return args[0] if args else None


class StrSub(str):
    pass


class ListSub(list):
    pass


class IntSub(int):
    pass


def mutate(target, rng):
    """Changes `target` while the library may be working on it: the object a processor or an
    __index__ belongs to. Errors are what the library should give (borrow conflicts)."""
    if target is None:
        return
    if isinstance(target, list):
        choice = rng.randrange(4)
        if choice == 0:
            target.clear()
        elif choice == 1:
            target.append("zz")
        elif choice == 2 and target:
            target.pop()
        else:
            target[:] = [1, 2.5, None]
        return
    if isinstance(target, dict):
        target.clear()
        return
    members = [name for name in dir(type(target)) if not name.startswith("__") or name in ("__setstate__", "__delitem__")]
    if not members:
        return
    name = rng.choice(members)
    member = getattr(type(target), name)
    if isinstance(member, property) or type(member).__name__ == "getset_descriptor":
        setattr(target, name, rng.choice([0, 3, 2**64 - 1, "x"]))
    elif name == "__delitem__":
        del target[0]
    else:
        getattr(target, name)(*([rng.choice(["abc", ["x", "y"], 0])] * rng.randrange(3)))


# --- values -----------------------------------------------------------------------------------------

ALPHABETS = [
    "abcd",
    "abcdefghijklmnopqrstuvwxyz ",
    "Hello, World! 123",
    "\u00e9\u00e8\u00e0\u00e7\u00ff\x00\x7f",
    "\u0436\u0437\u0438\u20ac\u4e2d\u6587",
    "\U0001f600\U00010000\U0010ffff a",
    "\ud800\udfff\udbffa",  # lone surrogates
]
INTS = [0, 1, 2, 3, 5, 7, 64, 65, -1, -2, -(2**63), 2**31 - 1, 2**32, 2**63 - 1, 2**63, 2**64 - 1, 2**64, 2**200,
        -(2**200), True, False]
FLOATS = [0.0, -0.0, 0.5, 1.0, 50.0, 100.0, 101.0, -1.0, math.nan, math.inf, -math.inf, 1e308, 5e-324]
METADATA_KEYS = ["a", "price", "tags", "t", "\u00e9"]
ARRAY_NAMES = ["left", "right", "x", ""]
ERRORS = [ValueError("v"), TypeError("t"), KeyError("k"), IndexError("i"), OverflowError("o"), MemoryError(),
          RuntimeError("r"), StopIteration(), KeyboardInterrupt(), SystemExit(3), ZeroDivisionError()]


class Gen:
    """Draws arguments from one random generator. `target` is the object under test, which the
    mutating processors and indexes change."""

    def __init__(self, rng, public):
        self.rng = rng
        self.public = public
        self.target = None
        # While set, arguments follow their parameter's usual type: for calls that build state.
        self.tame = False

    def chance(self, p):
        return self.rng.random() < p

    def length(self):
        r = self.rng.random()
        if r < 0.55:
            return self.rng.randrange(0, 12)
        if r < 0.9:
            return self.rng.randrange(0, 130)
        if r < 0.99:
            return self.rng.randrange(0, 700)
        return self.rng.randrange(0, 2500)

    def error(self):
        return self.rng.choice(ERRORS)

    def text(self, short=False):
        alphabet = self.rng.choice(ALPHABETS)
        if self.chance(0.3):
            alphabet = "".join(self.rng.choice(ALPHABETS) for _ in range(2))
        s = "".join(self.rng.choices(alphabet, k=self.rng.randrange(20) if short else self.length()))
        return StrSub(s) if self.chance(0.03) else s

    def number(self):
        r = self.rng.random()
        if r < 0.45:
            return self.rng.choice(INTS)
        if r < 0.8:
            return self.rng.choice(FLOATS)
        if r < 0.9:
            return Index(self.rng.choice(INTS + [self.error()]), self.maybe_mutation())
        if r < 0.95:
            return FloatLike(self.rng.choice(FLOATS + [self.error()]))
        return IntSub(self.rng.randrange(100))

    def element(self):
        r = self.rng.random()
        if r < 0.4:
            return self.rng.choice(self.rng.choice(ALPHABETS))
        if r < 0.7:
            return self.rng.choice(INTS)
        if r < 0.8:
            return self.rng.choice(FLOATS)
        if r < 0.85:
            return Unhashable(self.error())
        if r < 0.9:
            return None
        if r < 0.95:
            return [self.element()]
        return self.text()

    def maybe_mutation(self):
        return Action("mutate", target=self.target, rng=self.rng) if self.chance(0.1) else None

    def sequence(self):
        r = self.rng.random()
        n = self.length()
        if r < 0.4:
            return self.text()
        if r < 0.5:
            return self.text().encode("utf-8", "surrogatepass")
        if r < 0.55:
            return bytearray(self.text().encode("utf-8", "surrogatepass"))
        if r < 0.7:
            items = [self.rng.choice(INTS[:8]) if self.chance(0.8) else self.element() for _ in range(n)]
            return items if self.chance(0.9) else tuple(items)
        if r < 0.75:
            return [self.element() for _ in range(min(n, 20))]
        if r < 0.8:
            return LyingLength(list(self.text()), self.rng.choice([0, 1, -1, 2**62, 2**64, 10**6, self.error()]))
        if r < 0.84:
            return iter(list(self.text()))
        if r < 0.87:
            return RaisingIter(self.error())
        if r < 0.9:
            return FailingMidway(list(self.text()[:5]), self.error())
        if r < 0.95 and numpy is not None:
            return self.array()
        return self.rng.choice([None, 5, 2.5, math.nan, {"a": 1}, {1, 2}, memoryview(b"abc"), ListSub("ab"),
                                [[1, [2]], "x"], object()])

    def array(self):
        n = self.rng.randrange(0, 40)
        kind = self.rng.randrange(7)
        if kind == 0:
            return numpy.arange(n, dtype=self.rng.choice(["int8", "uint8", "int64", "uint64", "int32"]))
        if kind == 1:
            return numpy.array([self.rng.choice(FLOATS) for _ in range(n)], dtype="float64")
        if kind == 2:
            return numpy.zeros((self.rng.randrange(0, 5), self.rng.randrange(0, 6)), dtype="float32")
        if kind == 3:
            return numpy.array([self.text() for _ in range(min(n, 5))], dtype=object)
        if kind == 4:
            return numpy.arange(2 * n, dtype="int64")[::2]
        if kind == 5:
            a = numpy.arange(n, dtype="uint32")
            a.setflags(write=False)
            return a
        return numpy.array([self.rng.random() < 0.5 for _ in range(n)])

    def texts(self):
        r = 0.0 if self.tame else self.rng.random()
        n = self.rng.choice([0, 1, 2, 3, 5, 10, 30]) if self.chance(0.95) else self.rng.randrange(100, 300)
        # Long lists hold short texts: a pairwise call stays within the watchdog under the sanitizers.
        short = n > 30
        if r < 0.6:
            return [self.text(short) for _ in range(n)]
        if r < 0.7:
            return {self.rng.choice(INTS): self.text(short) for _ in range(n)}
        if r < 0.8:
            return [self.sequence() for _ in range(min(n, 10))]
        if r < 0.85:
            return iter([self.text(short) for _ in range(n)])
        if r < 0.9 and numpy is not None:
            return numpy.array([self.text(short) for _ in range(n)], dtype=object)
        return self.sequence()

    def callable(self):
        r = self.rng.random()
        if r < 0.25:
            return self.rng.choice([str.lower, str.upper, str.strip, str, len, repr, lambda x: x])
        if r < 0.5 and self.public["functions"]:
            return self.rng.choice(self.public["functions"])[1]
        if r < 0.65:
            return Action("raise", self.error())
        if r < 0.8:
            return Action("return", self.rng.choice([None, 5, "x", b"y", [1, 2], math.nan, Unhashable(ValueError())]))
        if r < 0.9:
            return Action("mutate", target=self.target, rng=self.rng)
        return self.rng.choice([None, 5, "not callable"])

    def anything(self):
        r = self.rng.random()
        if r < 0.35:
            return self.sequence()
        if r < 0.6:
            return self.number()
        if r < 0.75:
            return self.texts()
        if r < 0.85:
            return self.callable()
        return self.element()

    def like(self, default):
        """A value of the type of a parameter's default, near it."""
        if isinstance(default, bool):
            return self.rng.choice([True, False])
        if isinstance(default, int):
            return self.rng.choice([default, default + 1, max(default - 1, 0), 0, 2 * default])
        if isinstance(default, float):
            return self.rng.choice([default, default / 2, default * 2, 0.0, 1.0])
        if isinstance(default, str):
            return default
        return None

    def matrix(self):
        """Rows of a few floats; the widths are few, so two matrices often agree."""
        rows = [[self.rng.choice(FLOATS) if self.chance(0.2) else self.rng.uniform(-2, 2)
                 for _ in range(self.rng.choice([0, 1, 3]))] for _ in range(self.rng.randrange(6))]
        if numpy is not None and self.chance(0.6) and len({len(r) for r in rows}) == 1:
            return numpy.array(rows, dtype=self.rng.choice(["float32", "float64"]))
        return rows

    def json_value(self, depth=0):
        r = self.rng.random()
        if r < 0.3 or depth > 2:
            return self.rng.choice([0, 1, -1, 2.5, 2**64, 1e308, True, False, None, "x", "", "\u00e9", "hello"])
        if r < 0.5:
            return [self.json_value(depth + 1) for _ in range(self.rng.randrange(4))]
        return {self.rng.choice(METADATA_KEYS): self.json_value(depth + 1) for _ in range(self.rng.randrange(4))}

    def metadata(self):
        """JSON documents over a few shared keys, now and then broken."""
        docs = []
        for _ in range(self.rng.randrange(8)):
            doc = json.dumps({k: self.json_value() for k in self.rng.sample(METADATA_KEYS, self.rng.randrange(4))})
            if self.chance(0.05):
                doc = doc[: self.rng.randrange(len(doc) + 1)] + self.rng.choice(["", "{", "\"", "\ud800"])
            docs.append(doc)
        return docs

    def filter_node(self, depth=0):
        key = self.rng.choice(METADATA_KEYS)
        r = self.rng.random()
        if depth < 3 and r < 0.25:
            kind = self.rng.choice(["and", "or", "not"])
            children = [self.filter_node(depth + 1) for _ in range(1 if kind == "not" else self.rng.randrange(4))]
            return [kind] + children
        if r < 0.45:
            return ["comparison", key, self.rng.choice(["=", "!=", "<", "<=", ">", ">=", "~"]), self.json_value(2)]
        if r < 0.55:
            return ["range", key, self.json_value(3), self.json_value(3)]
        if r < 0.65:
            return ["in", key, [self.json_value(3) for _ in range(self.rng.randrange(4))]]
        if r < 0.8:
            return [self.rng.choice(["contains", "starts_with"]), key, self.rng.choice(["", "x", "he", 1])]
        return [self.rng.choice(["exists", "is_null", "is_empty", "bogus"]), key]

    def filter_json(self):
        text = json.dumps(self.filter_node())
        if self.chance(0.05):
            text = text[: self.rng.randrange(len(text) + 1)]
        return text

    def for_name(self, name, default=inspect.Parameter.empty):
        """A value that fits what a parameter of this name usually takes, or sometimes anything."""
        name = name.lower().lstrip("_")
        if not self.tame and self.chance(0.25):
            return self.anything()
        # Arguments that must agree with an object's own state to get past the checks: drawn from
        # small vocabularies shared with the calls that set that state.
        if name == "filter_json" and self.chance(0.8):
            return self.filter_json()
        if name == "json_strings" and self.chance(0.8):
            return self.metadata()
        if name == "sort_keys" and self.chance(0.8):
            return [(self.rng.choice(METADATA_KEYS), self.rng.choice([True, False]))
                    for _ in range(self.rng.randrange(3))]
        if name in ("name", "src_name", "tgt_name") and (self.tame or self.chance(0.8)):
            return self.rng.choice(ARRAY_NAMES)
        if name in ("a", "b") and self.chance(0.3):
            return self.matrix()
        if name == "dense" and self.chance(0.6):
            return self.matrix()
        if name == "sparse" and self.chance(0.6):
            key = (lambda: self.rng.randrange(50)) if self.tame else (lambda: self.rng.choice(INTS))
            return [{key(): self.rng.choice(FLOATS) for _ in range(self.rng.randrange(3))}
                    for _ in range(self.rng.randrange(6))]
        if name == "other" and hasattr(self.target, "remove_subsequence") and self.chance(0.5):
            try:
                return self.target[:: self.rng.choice([1, 2, 3])]
            except Exception:
                return self.target
        if default is not inspect.Parameter.empty and default is not None and self.chance(0.5):
            return self.like(default)
        if name in ("a", "b") and self.chance(0.5):
            return self.rng.choice([0, 1, 2, 3, 5, 10, 100])
        if name in ("n", "k", "limit", "top_k", "size", "workers", "threshold", "doc_idx", "index", "nq", "nc",
                    "rrf_k", "bm25_candidates", "proximity_window", "max", "score_hint", "dim") or \
                name.endswith(("_len", "_pos", "_start", "_end", "_idx", "_count", "_size")):
            return self.rng.choice([0, 1, 2, 3, 5, 10, 100]) if self.chance(0.7) else self.number()
        if name in ("processor", "scorer", "scorer_obj", "tokenizer", "key") or name.endswith("_fn"):
            return None if self.chance(0.3) else self.callable()
        if name.endswith("variant") or name == "algorithm":
            return self.rng.choice([None, "bm25", "bm25l", "bm25+", "bm25t", "BM25", "robertson", ""])
        if name == "scorer_name":
            return self.rng.choice([n for n, _ in self.public["functions"]] + ["ratio", "WRatio", ""])
        if name in ("embeddings", "vectors", "query_embedding", "embedding") and self.chance(0.5):
            return None if self.chance(0.5) else [[self.rng.choice(FLOATS) for _ in range(3)]
                                                  for _ in range(self.rng.randrange(4))]
        if name in ("corpus", "choices", "queries", "documents", "texts", "items", "values", "state", "ops",
                    "iterable", "data", "rows", "columns", "records", "keys", "allowed") or name.endswith("s") and \
                name not in ("s", "pos", "weights", "sizes", "bias"):
            if name == "ops":
                return [self.rng.choice([("delete", 0, 0), ("insert", 1, 1), ("replace", 0, 1, 0, 1),
                                         ("equal", 0, 2, 0, 2), (self.text(), self.number(), self.number())])
                        for _ in range(self.rng.randrange(5))]
            if name == "allowed":
                return self.rng.choice([None, [0, 1], {0, 2}, [True, False, True], self.sequence()])
            if name == "embeddings" and numpy is not None:
                return numpy.zeros((self.rng.randrange(0, 4), self.rng.randrange(1, 4)))
            return self.texts()
        if name == "weights":
            return tuple(self.rng.choice(INTS[:6]) for _ in range(self.rng.choice([3, 3, 3, 2, 4])))
        if name in ("s", "s1", "s2", "query", "choice", "string", "text", "a", "b", "seq", "item", "word",
                    "document", "tag", "other", "term", "value", "pattern"):
            return self.sequence()
        if name in ("pad", "normalize", "copy", "reverse", "inplace") or name.startswith("use_") or name.startswith("is_"):
            return self.rng.choice([True, False, 0, 1, None, "yes"])
        return self.number() if self.chance(0.6) else self.anything()


# --- discovery --------------------------------------------------------------------------------------

def discover(module):
    functions, classes = [], []
    for name in module.__all__:
        obj = getattr(module, name)
        (classes if isinstance(obj, type) else functions).append((name, obj))
    return {"functions": functions, "classes": classes}


SIGNATURES = {}


def parameters(obj):
    """The parameters of a function, class or bound method, read once per qualified name."""
    key = (getattr(obj, "__qualname__", None) or repr(type(obj)), getattr(obj, "__module__", None))
    if key not in SIGNATURES:
        try:
            SIGNATURES[key] = list(inspect.signature(obj).parameters.values())
        except (TypeError, ValueError):
            SIGNATURES[key] = None
    return SIGNATURES[key]


def arguments(gen, obj, skip_self=False):
    """Positional and keyword arguments drawn for `obj`'s signature, sometimes wrong on purpose."""
    params = parameters(obj)
    if params is None:
        return [gen.anything() for _ in range(gen.rng.randrange(4))], {}
    if skip_self and params and params[0].name == "self":
        params = params[1:]
    args, kwargs = [], {}
    # After a skipped parameter, positional values would land in the wrong slots.
    skipped = False
    for p in params:
        if p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD):
            continue
        optional = p.default is not p.empty
        if optional and gen.chance(0.4):
            skipped = True
            continue
        if not optional and gen.chance(0.02):
            skipped = True
            continue  # a missing required argument
        value = gen.for_name(p.name, p.default)
        keyword_allowed = p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)
        if p.kind == p.KEYWORD_ONLY or (keyword_allowed and (kwargs or skipped or gen.chance(0.2))):
            kwargs[p.name] = value
        else:
            args.append(value)
    if gen.chance(0.03):
        args.append(gen.anything())
    if gen.chance(0.03):
        kwargs[gen.rng.choice(["bogus", "processor", "s1", "\u00e9", ""])] = gen.anything()
    return args, kwargs


# --- running ------------------------------------------------------------------------------------------

class Failure(Exception):
    """A finding: the run fails with it."""


def is_internal_error(error):
    return type(error).__name__ == "InternalError" and type(error).__module__ == "velkarin"


class Call:
    """One call: a few steps, each printed first when replaying."""

    def __init__(self, verbose):
        self.verbose = verbose

    def step(self, describe, thunk):
        if self.verbose:
            print("  " + describe()[:3000], flush=True)
        try:
            result = thunk()
        except BaseException as error:  # KeyboardInterrupt and SystemExit come from our own hostile objects
            if is_internal_error(error):
                raise Failure(f"internal error {error!r} in {describe()[:3000]}") from None
            if self.verbose:
                print(f"    -> {type(error).__name__}: {str(error)[:200]}", flush=True)
            return False, error
        if self.verbose:
            print(f"    -> {type(result).__name__}", flush=True)
        return True, result


def consume(call, result):
    """Reads a result the way callers do: its text form and its items."""
    call.step(lambda: "repr(result)", lambda: repr(result))
    if isinstance(result, (list, tuple, dict)) or hasattr(result, "__iter__") and not isinstance(result, (str, bytes)):
        call.step(lambda: "list(result)", lambda: list(result))


def call_text(name, args, kwargs):
    parts = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
    return f"{name}({', '.join(parts)})"


def run_function(gen, call, public):
    name, function = gen.rng.choice(public["functions"])
    args, kwargs = arguments(gen, function)
    gen.target = args[0] if args and isinstance(args[0], list) else None
    ok, result = call.step(lambda: call_text(name, args, kwargs), lambda: function(*args, **kwargs))
    if ok:
        consume(call, result)


def make_instance(gen, call, cls):
    for _ in range(12):
        args, kwargs = arguments(gen, cls)
        ok, obj = call.step(lambda: call_text(cls.__name__, args, kwargs), lambda: cls(*args, **kwargs))
        if ok:
            return obj
    return None


def members(cls):
    """The class's own methods, special operations and properties."""
    methods, properties = [], []
    for name, member in vars(cls).items():
        if name in ("__new__", "__doc__", "__module__", "__init__"):
            continue
        kind = type(member).__name__
        if kind in ("getset_descriptor", "member_descriptor", "property"):
            properties.append(name)
        elif callable(member):
            methods.append(name)
    return methods, properties


GENERIC_OPERATIONS = [
    ("repr", lambda o, gen: repr(o)),
    ("str", lambda o, gen: str(o)),
    ("len", lambda o, gen: len(o)),
    ("list", lambda o, gen: list(o)),
    ("hash", lambda o, gen: hash(o)),
    ("bool", lambda o, gen: bool(o)),
    ("== copy", lambda o, gen: o == copy.copy(o)),
    ("== other", lambda o, gen: o == gen.anything()),
    ("!= other", lambda o, gen: o != gen.anything()),
    ("< other", lambda o, gen: o < gen.anything()),
    ("[key]", lambda o, gen: o[gen.rng.choice([0, -1, 1, 2**63, -(2**70), slice(None, None, -1), slice(0, 2), "x",
                                                   Index(0, gen.maybe_mutation()), None])]),
    ("del [key]", lambda o, gen: operator.delitem(o, gen.rng.choice([0, -1, slice(None), slice(None, None, -2), 2**70]))),
    ("[key] = v", lambda o, gen: operator.setitem(o, 0, gen.anything())),
    ("in", lambda o, gen: gen.anything() in o),
    ("weakref", lambda o, gen: weakref.ref(o)),
    ("set attribute", lambda o, gen: setattr(o, "unknown_attribute", 1)),
]


def check_round_trip(obj, call, shared=False):
    """A copy or a pickle must be equal to its original, for objects equal to themselves. While
    other threads write to the object (shared), it may change between the copy and the comparison,
    so the copies are still made but not compared."""
    if type(obj).__eq__ is object.__eq__:
        return
    ok, same = call.step(lambda: "obj == obj", lambda: obj == obj)
    if not ok or same is not True:
        return
    for how, make in [("copy.copy", copy.copy), ("copy.deepcopy", copy.deepcopy)] + [
        (f"pickle protocol {p}", lambda o, p=p: pickle.loads(pickle.dumps(o, p)))
        for p in range(pickle.HIGHEST_PROTOCOL + 1)
    ]:
        ok, back = call.step(lambda how=how: how, lambda make=make: make(obj))
        if ok and not shared and not back == obj:
            raise Failure(f"{how} of {obj!r} gave the unequal {back!r}")


def operate(gen, call, obj, shared=False):
    methods, properties = members(type(obj))
    r = gen.rng.random()
    if r < 0.5 and methods:
        name = gen.rng.choice(methods)
        bound = getattr(obj, name)
        args, kwargs = arguments(gen, bound, skip_self=True)
        ok, result = call.step(lambda: call_text(f"obj.{name}", args, kwargs), lambda: bound(*args, **kwargs))
        if ok:
            consume(call, result)
    elif r < 0.7 and properties:
        name = gen.rng.choice(properties)
        what = gen.rng.randrange(3)
        if what == 0:
            call.step(lambda: f"obj.{name}", lambda: getattr(obj, name))
        elif what == 1:
            value = gen.for_name(name)
            call.step(lambda: f"obj.{name} = {value!r}", lambda: setattr(obj, name, value))
        else:
            call.step(lambda: f"del obj.{name}", lambda: delattr(obj, name))
    elif r < 0.9:
        label, operation = gen.rng.choice(GENERIC_OPERATIONS)
        call.step(lambda: label, lambda: operation(obj, gen))
    else:
        check_round_trip(obj, call, shared)


def build_state(gen, call, obj):
    """Calls the methods that fill an object (add_*, set_*) a few times first, so that the methods
    reading that state get past their checks more often than random order would allow."""
    methods, _ = members(type(obj))
    for name in [m for m in methods if m.startswith(("add_", "set_"))]:
        bound = getattr(obj, name)
        for _ in range(gen.rng.randrange(3)):
            gen.tame = True
            args, kwargs = arguments(gen, bound, skip_self=True)
            gen.tame = False
            call.step(lambda: call_text(f"obj.{name}", args, kwargs), lambda: bound(*args, **kwargs))


def run_instance(gen, call, public, threads=False):
    _, cls = gen.rng.choice(public["classes"])
    obj = make_instance(gen, call, cls)
    if obj is None:
        return
    gen.target = obj
    if gen.chance(0.5):
        build_state(gen, call, obj)
    if not threads:
        for _ in range(gen.rng.randrange(1, 6)):
            operate(gen, call, obj)
        return
    # Threads sharing one object: the borrow flags and any part that runs without the interpreter
    # lock meet each other. The interleaving is not replayed, only the steps.
    findings = []

    def worker(seed):
        local = Gen(random.Random(seed), public)
        local.target = obj
        quiet = Call(False)
        try:
            for _ in range(8):
                operate(local, quiet, obj, shared=True)
        except Failure as failure:
            findings.append(failure)

    workers = [threading.Thread(target=worker, args=(gen.rng.random(),)) for _ in range(gen.rng.randrange(2, 5))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    if findings:
        raise findings[0]


def run_call(public, seed, number, verbose=False):
    gen = Gen(random.Random(f"{seed}:{number}"), public)
    call = Call(verbose)
    kinds = ["function"] * 55 + ["instance"] * 38 + ["threads"] * 4 + ["gc"] * 3
    kind = gen.rng.choice(kinds)
    if kind == "function" and public["functions"]:
        run_function(gen, call, public)
    elif kind in ("instance", "threads") and public["classes"]:
        run_instance(gen, call, public, threads=kind == "threads")
    else:
        gc.collect()


# --- campaign -------------------------------------------------------------------------------------------

def worker_main(seed, first, deadline, progress):
    import _velkarin

    public = discover(_velkarin)
    # VELKARIN_FUZZ_SELF_TEST="hang:N", "crash:N" or "internal:N" plants that fault at call N, to
    # check that the campaign reports it.
    planted = os.environ.get("VELKARIN_FUZZ_SELF_TEST", "")
    fault, _, at = planted.partition(":")
    self_test_call = int(at) if at else -1

    def self_test_fault():
        if fault == "hang":
            time.sleep(10**6)
        elif fault == "crash":
            os.abort()
        # Raised where a library call would raise it, so the same check has to catch it.
        planted_error = type("InternalError", (BaseException,), {"__module__": "velkarin"})

        def fail():
            raise planted_error("planted")

        Call(False).step(lambda: "planted internal error", fail)

    fd = os.open(progress, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    number = first
    sys.setrecursionlimit(10_000)
    while time.time() < deadline:
        # The campaign watches this number: one that stays too long is a hang.
        os.pwrite(fd, b"%20d\n" % number, 0)
        try:
            if number == self_test_call:
                self_test_fault()
            run_call(public, seed, number)
        except Failure as failure:
            print(f"FINDING at call {number}: {failure}", flush=True)
            sys.exit(3)
        number += 1
    os.close(fd)
    print(f"calls {number - first}", flush=True)
    # Leave at once: no teardown of objects that hostile callbacks still reach.
    os._exit(0)


def read_progress(path, default):
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return default


def run_worker(command, progress, first):
    """Runs a worker; a call number unchanged for WATCHDOG_SECONDS is a hang, and the worker gets
    SIGABRT, on which faulthandler prints where it stood. Returns (status, stdout, stderr, hung)."""
    with open(progress, "w") as f:
        f.write(f"{first}\n")
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        worker = subprocess.Popen(command, stdout=out, stderr=err, text=True)
        seen, since, hung = first, time.monotonic(), False
        while True:
            try:
                worker.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
            number = read_progress(progress, seen)
            if number != seen:
                seen, since = number, time.monotonic()
            elif time.monotonic() - since > WATCHDOG_SECONDS and not hung:
                hung = True
                worker.send_signal(signal.SIGABRT)
                since = time.monotonic()
            elif hung and time.monotonic() - since > 10:
                worker.kill()
        out.seek(0)
        err.seek(0)
        return worker.returncode, out.read(), err.read(), hung


def campaign(seed, seconds):
    start = time.time()
    deadline = start + seconds
    progress = f"/tmp/velkarin-fuzz-{os.getpid()}.progress"
    total = 0
    first = 0
    while time.time() < deadline:
        command = [sys.executable, "-X", "faulthandler", __file__, "--worker", "--seed", str(seed),
                   "--first", str(first), "--deadline", repr(deadline), "--progress", progress]
        status, stdout, stderr, hung = run_worker(command, progress, first)
        lines = stdout.strip().splitlines()
        if status == 0 and lines and lines[-1].startswith("calls "):
            count = int(lines[-1].split()[1])
            total += count
            first += count
            continue
        number = read_progress(progress, first)
        what = "hang" if hung else ("finding" if status == 3 else f"crash (exit status {status})")
        print(f"fuzz: {what} at call {number} of seed {seed}, after {total + number - first} calls")
        print(stdout[-3000:])
        print(stderr[-6000:])
        replay_command = [sys.executable, __file__, "--seed", str(seed), "--call", str(number)]
        try:
            again = subprocess.run(replay_command, capture_output=True, text=True, timeout=WATCHDOG_SECONDS + 10)
            print("the call alone, step by step:")
            print("\n".join((again.stdout + again.stderr).splitlines()[-40:]))
        except subprocess.TimeoutExpired as expired:
            print("the call alone, step by step (it hangs again):")
            print((expired.stdout or b"").decode(errors="replace")[-3000:])
        print(f"replay: python3 scripts/fuzz_calls.py --seed {seed} --call {number}")
        print(f"replay with the calls before it: python3 scripts/fuzz_calls.py --seed {seed} --first {first} "
              f"--call {number}")
        return 1
    print(f"fuzz: {total} calls in {time.time() - start:.1f} s, seed {seed}, no finding")
    os.unlink(progress) if os.path.exists(progress) else None
    return 0


def replay(seed, first, last):
    import _velkarin

    public = discover(_velkarin)
    faulthandler.enable()
    for number in range(first, last + 1):
        print(f"call {number} (seed {seed}):", flush=True)
        try:
            run_call(public, seed, number, verbose=number == last)
        except Failure as failure:
            print(f"FINDING: {failure}")
            return 3
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--call", type=int, default=None)
    parser.add_argument("--first", type=int, default=None)
    parser.add_argument("--worker", action="store_true")
    parser.add_argument("--deadline", type=float, default=0.0)
    parser.add_argument("--progress", default="")
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(2**32)
    if options.worker:
        worker_main(seed, options.first, options.deadline, options.progress)
        return 0
    if options.call is not None:
        return replay(seed, options.first if options.first is not None else options.call, options.call)
    return campaign(seed, options.seconds)


if __name__ == "__main__":
    sys.exit(main())
