"""Approximate string matching and text retrieval."""

from collections.abc import Callable, Hashable, Iterable, Iterator, Mapping, Sequence
from typing import (
    Any,
    ClassVar,
    Literal,
    Protocol,
    SupportsFloat,
    SupportsIndex,
    TypedDict,
    TypeVar,
    final,
    overload,
)

import numpy as np
from typing_extensions import Self, TypeAlias

__all__ = [
    "Editop",
    "Editops",
    "Opcode",
    "Opcodes",
    "MatchingBlock",
    "ScoreAlignment",
    "default_process",
    "extract",
    "extract_one",
    "extract_iter",
    "cdist",
    "BM25Index",
    "BM25L",
    "BM25Plus",
    "BM25T",
    "HybridSearchIndex",
    "cosine_similarity_matrix",
    "MultiJoiner",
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
    "levenshtein_distance",
    "levenshtein_similarity",
    "levenshtein_normalized_distance",
    "levenshtein_normalized_similarity",
    "levenshtein_editops",
    "levenshtein_opcodes",
    "hamming_distance",
    "hamming_similarity",
    "hamming_normalized_distance",
    "hamming_normalized_similarity",
    "hamming_editops",
    "hamming_opcodes",
    "indel_distance",
    "indel_similarity",
    "indel_normalized_distance",
    "indel_normalized_similarity",
    "indel_editops",
    "indel_opcodes",
    "jaro_distance",
    "jaro_similarity",
    "jaro_normalized_distance",
    "jaro_normalized_similarity",
    "jaro_winkler_distance",
    "jaro_winkler_similarity",
    "jaro_winkler_normalized_distance",
    "jaro_winkler_normalized_similarity",
    "lcs_seq_distance",
    "lcs_seq_similarity",
    "lcs_seq_normalized_distance",
    "lcs_seq_normalized_similarity",
    "lcs_seq_editops",
    "lcs_seq_opcodes",
    "osa_distance",
    "osa_similarity",
    "osa_normalized_distance",
    "osa_normalized_similarity",
    "damerau_levenshtein_distance",
    "damerau_levenshtein_similarity",
    "damerau_levenshtein_normalized_distance",
    "damerau_levenshtein_normalized_similarity",
    "prefix_distance",
    "prefix_similarity",
    "prefix_normalized_distance",
    "prefix_normalized_similarity",
    "postfix_distance",
    "postfix_similarity",
    "postfix_normalized_distance",
    "postfix_normalized_similarity",
    "soundex_encode",
    "soundex_distance",
    "soundex_similarity",
    "soundex_normalized_similarity",
    "soundex_normalized_distance",
    "gotoh_distance",
    "gotoh_similarity",
    "gotoh_normalized_distance",
    "gotoh_normalized_similarity",
    "sorensen_dice",
    "jaccard",
    "BKTree",
]

_S1 = TypeVar("_S1")
_S2 = TypeVar("_S2")
_C = TypeVar("_C")
_K = TypeVar("_K")
_V = TypeVar("_V")
_T_co = TypeVar("_T_co", covariant=True)

# A string-like input: a str (one element per code point), bytes (one per byte) or any other
# iterable, whose elements are compared by value (ints, one-character strings) or by hash.
_StrLike: TypeAlias = str | bytes | Iterable[Hashable]
# Numbers are read with the interpreter's float conversion, counts with its index conversion.
_FloatLike: TypeAlias = SupportsFloat | SupportsIndex

class _SequenceLike(Protocol[_T_co]):
    """A list, a tuple or an array: anything with a length and integer indexing."""

    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _T_co: ...

# One embedding, and one embedding per row (a list of lists or a two-dimensional array).
_Vector: TypeAlias = _SequenceLike[_FloatLike]
_Matrix: TypeAlias = _SequenceLike[_Vector]
# A bool argument takes a bool or a NumPy bool scalar (numpy is only read by the checker: without
# it installed, the second half is Any), never an int.
_Bool: TypeAlias = bool | np.bool_
# One bool per document: True keeps the document. Integers are refused.
_AllowedMask: TypeAlias = _SequenceLike[_Bool]
# A scorer object of the batch functions: called as scorer(query, choice, **kwargs), where the
# keywords are `processor` and `score_cutoff` when they were given.
_Scorer: TypeAlias = Callable[..., _FloatLike]
_BM25Algorithm: TypeAlias = Literal["bm25", "bm25l", "bm25+", "bm25t"]

class _JoinRow(TypedDict):
    src_array: str
    src_idx: int
    src_text: str | None
    tgt_array: str
    tgt_idx: int
    tgt_text: str | None
    score: float
    text_score: float | None
    sparse_score: float | None
    dense_score: float | None

# Result records. Each converts its arguments like its property setters do; none can be subclassed.

@final
class Editop:
    tag: str
    src_pos: int
    dest_pos: int
    def __new__(cls, tag: str, src_pos: SupportsIndex, dest_pos: SupportsIndex) -> Self: ...
    # Entry 0 is the tag, entries 1 and 2 the positions.
    @overload
    def __getitem__(self, idx: Literal[0, -3], /) -> str: ...
    @overload
    def __getitem__(self, idx: Literal[1, 2, -1, -2], /) -> int: ...
    @overload
    def __getitem__(self, idx: SupportsIndex, /) -> str | int: ...
    def __iter__(self) -> Iterator[str | int]: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[type[Editop], tuple[str, int, int]]: ...

@final
class Editops:
    src_len: int
    dest_len: int
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        ops: Iterable[Editop | Opcode | tuple[str, int, int] | tuple[str, int, int, int, int]],
        src_len: SupportsIndex,
        dest_len: SupportsIndex,
    ) -> Self: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, key: SupportsIndex, /) -> Editop: ...
    @overload
    def __getitem__(self, key: slice, /) -> Editops: ...
    def __delitem__(self, key: SupportsIndex | slice, /) -> None: ...
    def __iter__(self) -> Iterator[Editop]: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def copy(self) -> Editops: ...
    def __reduce__(self) -> tuple[type[Editops], tuple[list[tuple[str, int, int]], int, int]]: ...
    def as_list(self) -> list[tuple[str, int, int]]: ...
    def inverse(self) -> Editops: ...
    def as_matching_blocks(self) -> list[MatchingBlock]: ...
    def as_opcodes(self) -> Opcodes: ...
    def remove_subsequence(self, other: Editops) -> Editops: ...

@final
class Opcode:
    tag: str
    src_start: int
    src_end: int
    dest_start: int
    dest_end: int
    def __new__(
        cls,
        tag: str = "equal",
        src_start: SupportsIndex = 0,
        src_end: SupportsIndex = 0,
        dest_start: SupportsIndex = 0,
        dest_end: SupportsIndex = 0,
    ) -> Self: ...
    # Entry 0 is the tag, entries 1 to 4 the positions.
    @overload
    def __getitem__(self, idx: Literal[0, -5], /) -> str: ...
    @overload
    def __getitem__(self, idx: Literal[1, 2, 3, 4, -1, -2, -3, -4], /) -> int: ...
    @overload
    def __getitem__(self, idx: SupportsIndex, /) -> str | int: ...
    def __iter__(self) -> Iterator[str | int]: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[type[Opcode], tuple[str, int, int, int, int]]: ...

@final
class Opcodes:
    src_len: int
    dest_len: int
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        ops: Iterable[Opcode | Editop | tuple[str, int, int, int, int] | tuple[str, int, int]],
        src_len: SupportsIndex,
        dest_len: SupportsIndex,
    ) -> Self: ...
    def __len__(self) -> int: ...
    def __getitem__(self, key: SupportsIndex, /) -> Opcode: ...
    def __iter__(self) -> Iterator[Opcode]: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def copy(self) -> Opcodes: ...
    # Two items when the constructor rebuilds these blocks, else a third: the blocks as stored.
    def __reduce__(
        self,
    ) -> (
        tuple[type[Opcodes], tuple[list[tuple[str, int, int, int, int]], int, int]]
        | tuple[
            type[Opcodes],
            tuple[list[tuple[str, int, int, int, int]], int, int],
            list[tuple[str, int, int, int, int]],
        ]
    ): ...
    def __setstate__(self, state: Iterable[Opcode | tuple[str, int, int, int, int]]) -> None: ...
    def as_list(self) -> list[tuple[str, int, int, int, int]]: ...
    def inverse(self) -> Opcodes: ...
    def as_editops(self) -> Editops: ...
    def as_matching_blocks(self) -> list[MatchingBlock]: ...

@final
class MatchingBlock:
    a: int
    b: int
    size: int
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, a: SupportsIndex, b: SupportsIndex, size: SupportsIndex) -> Self: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __reduce__(self) -> tuple[type[MatchingBlock], tuple[int, int, int]]: ...

@final
class ScoreAlignment:
    score: float
    src_start: int
    src_end: int
    dest_start: int
    dest_end: int
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        score: _FloatLike,
        src_start: SupportsIndex,
        src_end: SupportsIndex,
        dest_start: SupportsIndex,
        dest_end: SupportsIndex,
    ) -> Self: ...
    # Entry 0 is the score, entries 1 to 4 the positions.
    @overload
    def __getitem__(self, idx: Literal[0, -5], /) -> float: ...
    @overload
    def __getitem__(self, idx: Literal[1, 2, 3, 4, -1, -2, -3, -4], /) -> int: ...
    @overload
    def __getitem__(self, idx: SupportsIndex, /) -> float | int: ...
    def __iter__(self) -> Iterator[float | int]: ...
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __reduce__(self) -> tuple[type[ScoreAlignment], tuple[float, int, int, int, int]]: ...

# Lowercases, turns every character that is neither a letter nor a number into a space, trims.
# `processor` is accepted and never called. None gives "".
def default_process(s: str | bytes | None, *, processor: object = None) -> str: ...

# Batch matching. `scorer_name` picks a built-in scorer ("ratio", "wratio", ... with or without
# "fuzz_"); any other name uses `scorer_obj`. Results are (choice, score, index). A dict's values
# are the choices on the native path and its keys on the generic one, hence both in the type.
@overload
def extract(
    query: object,
    choices: Mapping[_K, _V],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    limit: SupportsIndex | None = 5,
    score_cutoff: _FloatLike | None = None,
) -> list[tuple[_K | _V, float, int]]: ...
@overload
def extract(
    query: object,
    choices: Iterable[_C],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    limit: SupportsIndex | None = 5,
    score_cutoff: _FloatLike | None = None,
) -> list[tuple[_C, float, int]]: ...
@overload
def extract_one(
    query: object,
    choices: Mapping[_K, _V],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    score_cutoff: _FloatLike | None = None,
) -> tuple[_K | _V, float, int] | None: ...
@overload
def extract_one(
    query: object,
    choices: Iterable[_C],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    score_cutoff: _FloatLike | None = None,
) -> tuple[_C, float, int] | None: ...
@overload
def extract_iter(
    query: object,
    choices: Mapping[_K, _V],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    score_cutoff: _FloatLike | None = None,
) -> list[tuple[_K | _V, float, int]]: ...
@overload
def extract_iter(
    query: object,
    choices: Iterable[_C],
    scorer_name: str,
    scorer_obj: _Scorer | None,
    processor: Callable[[Any], _StrLike] | None = None,
    score_cutoff: _FloatLike | None = None,
) -> list[tuple[_C, float, int]]: ...

# (flat_scores, nq, nc): row-major, one row of nc scores per query.
def cdist(
    queries: Iterable[object],
    choices: Iterable[object],
    scorer_name: str,
    _scorer_obj: object,
    processor: Callable[[Any], _StrLike] | None = None,
    score_cutoff: _FloatLike | None = None,
) -> tuple[list[float], int, int]: ...

# The query methods of the four BM25 classes. Not a runtime class: each BM25 class has its own
# copy of these methods, and no common base.
class _BM25Queries:
    @property
    def num_docs(self) -> int: ...
    def get_scores(self, query: str) -> list[float]: ...
    def get_scores_filtered(self, query: str, allowed: _AllowedMask | None = None) -> list[float]: ...
    def get_top_n(self, query: str, n: SupportsIndex = 5) -> list[tuple[str, float]]: ...
    def get_top_n_filtered(
        self, query: str, n: SupportsIndex = 5, allowed: _AllowedMask | None = None
    ) -> list[tuple[str, float]]: ...
    def get_batch_scores(self, queries: _SequenceLike[str]) -> list[list[float]]: ...
    def get_top_n_fuzzy(
        self,
        query: str,
        n: SupportsIndex = 5,
        bm25_candidates: SupportsIndex = 50,
        fuzzy_weight: _FloatLike = 0.3,
    ) -> list[tuple[str, float]]: ...
    def get_top_n_rrf(
        self,
        query: str,
        n: SupportsIndex = 5,
        bm25_candidates: SupportsIndex = 100,
        rrf_k: SupportsIndex = 60,
    ) -> list[tuple[str, float]]: ...
    def get_top_n_rrf_filtered(
        self,
        query: str,
        n: SupportsIndex = 5,
        bm25_candidates: SupportsIndex = 100,
        rrf_k: SupportsIndex = 60,
        allowed: _AllowedMask | None = None,
    ) -> list[tuple[str, float]]: ...
    def fuzzy_only(self, query: str, n: SupportsIndex) -> list[tuple[str, float]]: ...
    def get_idf_map(self) -> dict[str, float]: ...
    def get_document_vector(self, doc_idx: SupportsIndex) -> dict[str, float]: ...
    # (term, idf, tf_norm, term_score) per query term.
    def explain(self, query: str, doc_idx: SupportsIndex) -> list[tuple[str, float, float, float]]: ...
    def get_top_n_phrase(
        self,
        query: str,
        n: SupportsIndex = 5,
        proximity_window: SupportsIndex = 3,
        phrase_boost: _FloatLike = 2.0,
    ) -> list[tuple[str, float]]: ...

@final
class BM25Index(_BM25Queries):
    def __new__(
        cls, corpus: _SequenceLike[str], k1: _FloatLike = 1.5, b: _FloatLike = 0.75, normalize: _Bool = False
    ) -> Self: ...
    def __reduce__(self) -> tuple[type[BM25Index], tuple[list[str], float, float, bool]]: ...

@final
class BM25L(_BM25Queries):
    def __new__(
        cls,
        corpus: _SequenceLike[str],
        k1: _FloatLike = 1.5,
        b: _FloatLike = 0.75,
        delta: _FloatLike = 0.5,
        normalize: _Bool = False,
    ) -> Self: ...

@final
class BM25Plus(_BM25Queries):
    def __new__(
        cls,
        corpus: _SequenceLike[str],
        k1: _FloatLike = 1.5,
        b: _FloatLike = 0.75,
        delta: _FloatLike = 1.0,
        normalize: _Bool = False,
    ) -> Self: ...

@final
class BM25T(_BM25Queries):
    def __new__(
        cls, corpus: _SequenceLike[str], k1: _FloatLike = 1.5, b: _FloatLike = 0.75, normalize: _Bool = False
    ) -> Self: ...

# Hybrid search: BM25 candidates, fuzzy similarity and dense similarity fused by reciprocal rank.
@final
class HybridSearchIndex:
    def __new__(
        cls,
        corpus: _SequenceLike[str],
        embeddings: _Matrix | None = None,
        k1: _FloatLike = 1.5,
        b: _FloatLike = 0.75,
        algorithm: _BM25Algorithm | None = None,
        delta: _FloatLike | None = None,
    ) -> Self: ...
    @property
    def num_docs(self) -> int: ...
    @property
    def has_vectors(self) -> bool: ...
    @property
    def dim(self) -> int: ...
    def search(
        self,
        query: str,
        query_embedding: _Vector | None = None,
        n: SupportsIndex = 5,
        rrf_k: SupportsIndex = 60,
        bm25_candidates: SupportsIndex = 100,
    ) -> list[tuple[str, float]]: ...
    def search_filtered(
        self,
        query: str,
        query_embedding: _Vector | None = None,
        n: SupportsIndex = 5,
        rrf_k: SupportsIndex = 60,
        bm25_candidates: SupportsIndex = 100,
        allowed: _AllowedMask | None = None,
    ) -> list[tuple[str, float]]: ...
    # One JSON text per document.
    def set_metadata_json(self, json_strings: _SequenceLike[str]) -> None: ...
    @property
    def has_metadata(self) -> bool: ...
    def evaluate_filter_mask(self, filter_json: str) -> list[bool]: ...
    # `sort_keys` holds (attribute path, reverse) pairs, the first deciding first.
    def search_filtered_sorted(
        self,
        query: str,
        query_embedding: _Vector | None = None,
        n: SupportsIndex = 5,
        rrf_k: SupportsIndex = 60,
        bm25_candidates: SupportsIndex = 100,
        filter_json: str | None = None,
        sort_keys: Sequence[tuple[str, _Bool]] | None = None,
    ) -> list[tuple[str, float]]: ...
    # Metadata is not pickled.
    def __reduce__(
        self,
    ) -> tuple[
        type[HybridSearchIndex], tuple[list[str], list[list[float]] | None, float, float, str, float | None]
    ]: ...

# (flat_scores, nq, nc): the dot product of every row of `a` with every row of `b`, row-major.
def cosine_similarity_matrix(a: _Matrix, b: _Matrix) -> tuple[list[float], int, int]: ...

# Fuzzy full join across named arrays whose elements carry a text, a sparse and/or a dense vector.
@final
class MultiJoiner:
    def __new__(
        cls,
        text_weight: _FloatLike = 1.0,
        sparse_weight: _FloatLike = 1.0,
        dense_weight: _FloatLike = 1.0,
        bm25_k1: _FloatLike = 1.5,
        bm25_b: _FloatLike = 0.75,
        # Default "BM25Okapi". "BM25L", "BM25Plus" and "BM25T" pick those weightings; any other
        # text (lower case, "BM25+") is Okapi without an error.
        bm25_variant: str = ...,
        rrf_k: SupportsIndex = 60,
        bm25_candidates: SupportsIndex = 100,
    ) -> Self: ...
    # `sparse` vectors map token ids to weights; None in any list leaves that element without it.
    def add_array(
        self,
        name: str,
        texts: _SequenceLike[str | None] | None = None,
        sparse: Sequence[dict[int, float] | dict[int, int] | None] | None = None,
        dense: _SequenceLike[_Vector | None] | None = None,
    ) -> None: ...
    @property
    def num_arrays(self) -> int: ...
    def join(self, n: SupportsIndex = 1, score_cutoff: _FloatLike | None = None) -> list[_JoinRow]: ...
    def join_pair(
        self, src_name: str, tgt_name: str, n: SupportsIndex = 1, score_cutoff: _FloatLike | None = None
    ) -> list[_JoinRow]: ...

# The metric and fuzzy functions have two forms: without a processor the inputs are string-like,
# with one they are whatever the processor takes (it is not called for a missing input).

# Fuzzy ratios, 0 to 100. A missing input (None, NaN) scores 0.0.
@overload
def fuzz_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_ratio_alignment(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> ScoreAlignment | None: ...
@overload
def fuzz_partial_ratio_alignment(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> ScoreAlignment | None: ...
@overload
def fuzz_token_sort_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_token_sort_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_token_set_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_token_set_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_token_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_token_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_sort_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_sort_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_set_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_set_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_ratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_partial_token_ratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_wratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_wratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_qratio(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def fuzz_qratio(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...

# Metrics. Integer measures count elements; normalized measures lie in 0 to 1. A missing input
# (None, NaN) gives the measure's fixed result.
@overload
def levenshtein_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def levenshtein_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def levenshtein_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def levenshtein_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def levenshtein_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def levenshtein_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def levenshtein_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def levenshtein_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    weights: tuple[SupportsIndex, SupportsIndex, SupportsIndex] | None = None,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def levenshtein_editops(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Editops: ...
@overload
def levenshtein_editops(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Editops: ...
@overload
def levenshtein_opcodes(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Opcodes: ...
@overload
def levenshtein_opcodes(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Opcodes: ...
@overload
def hamming_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    pad: _Bool = True,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def hamming_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    pad: _Bool = True,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def hamming_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    pad: _Bool = True,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def hamming_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    pad: _Bool = True,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def hamming_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    pad: _Bool = True,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def hamming_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    pad: _Bool = True,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def hamming_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    pad: _Bool = True,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def hamming_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    pad: _Bool = True,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def hamming_editops(s1: _StrLike, s2: _StrLike, *, pad: _Bool = True, processor: None = None) -> Editops: ...
@overload
def hamming_editops(
    s1: _S1, s2: _S2, *, pad: _Bool = True, processor: Callable[[_S1 | _S2], _StrLike]
) -> Editops: ...
@overload
def hamming_opcodes(s1: _StrLike, s2: _StrLike, *, pad: _Bool = True, processor: None = None) -> Opcodes: ...
@overload
def hamming_opcodes(
    s1: _S1, s2: _S2, *, pad: _Bool = True, processor: Callable[[_S1 | _S2], _StrLike]
) -> Opcodes: ...
@overload
def indel_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def indel_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def indel_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def indel_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def indel_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def indel_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def indel_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def indel_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def indel_editops(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Editops: ...
@overload
def indel_editops(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Editops: ...
@overload
def indel_opcodes(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Opcodes: ...
@overload
def indel_opcodes(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Opcodes: ...
@overload
def jaro_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaro_winkler_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    prefix_weight: _FloatLike = 0.1,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def lcs_seq_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def lcs_seq_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def lcs_seq_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def lcs_seq_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def lcs_seq_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def lcs_seq_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def lcs_seq_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def lcs_seq_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def lcs_seq_editops(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Editops: ...
@overload
def lcs_seq_editops(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Editops: ...
@overload
def lcs_seq_opcodes(s1: _StrLike, s2: _StrLike, *, processor: None = None) -> Opcodes: ...
@overload
def lcs_seq_opcodes(s1: _S1, s2: _S2, *, processor: Callable[[_S1 | _S2], _StrLike]) -> Opcodes: ...
@overload
def osa_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def osa_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def osa_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def osa_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def osa_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def osa_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def osa_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def osa_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def damerau_levenshtein_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def damerau_levenshtein_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def damerau_levenshtein_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def damerau_levenshtein_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def damerau_levenshtein_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def damerau_levenshtein_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def damerau_levenshtein_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def damerau_levenshtein_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def prefix_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def prefix_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def prefix_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def prefix_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def prefix_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def prefix_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def prefix_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def prefix_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def postfix_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def postfix_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def postfix_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def postfix_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: SupportsIndex | None = None,
) -> int: ...
@overload
def postfix_normalized_distance(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def postfix_normalized_distance(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def postfix_normalized_similarity(
    s1: _StrLike | None,
    s2: _StrLike | None,
    *,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def postfix_normalized_similarity(
    s1: _S1 | None,
    s2: _S2 | None,
    *,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...

# Gotoh and the n-gram similarities make no missing-value test: None is refused.
@overload
def gotoh_distance(
    s1: _StrLike,
    s2: _StrLike,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_distance(
    s1: _S1,
    s2: _S2,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_similarity(
    s1: _StrLike,
    s2: _StrLike,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_similarity(
    s1: _S1,
    s2: _S2,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_normalized_distance(
    s1: _StrLike,
    s2: _StrLike,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_normalized_distance(
    s1: _S1,
    s2: _S2,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_normalized_similarity(
    s1: _StrLike,
    s2: _StrLike,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def gotoh_normalized_similarity(
    s1: _S1,
    s2: _S2,
    *,
    open_penalty: _FloatLike = 1.0,
    extend_penalty: _FloatLike = 0.5,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def sorensen_dice(
    s1: _StrLike,
    s2: _StrLike,
    *,
    n: SupportsIndex = 2,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def sorensen_dice(
    s1: _S1,
    s2: _S2,
    *,
    n: SupportsIndex = 2,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaccard(
    s1: _StrLike,
    s2: _StrLike,
    *,
    n: SupportsIndex = 2,
    processor: None = None,
    score_cutoff: _FloatLike | None = None,
) -> float: ...
@overload
def jaccard(
    s1: _S1,
    s2: _S2,
    *,
    n: SupportsIndex = 2,
    processor: Callable[[_S1 | _S2], _StrLike],
    score_cutoff: _FloatLike | None = None,
) -> float: ...

# American Soundex: codes of four characters, compared position by position. `str` only.
def soundex_encode(s: str) -> str: ...
def soundex_distance(s1: str, s2: str) -> int: ...
def soundex_similarity(s1: str, s2: str) -> int: ...
def soundex_normalized_similarity(s1: str, s2: str) -> float: ...
def soundex_normalized_distance(s1: str, s2: str) -> float: ...

# A Burkhard-Keller tree of strings under the Levenshtein distance of their UTF-8 bytes.
@final
class BKTree:
    def __new__(cls) -> Self: ...
    def insert(self, item: str) -> None: ...
    # Keeps, in order, the items farther than `threshold` from everything in the tree and from
    # the items kept before them; the kept items are inserted.
    def dedupe(self, items: _SequenceLike[str], threshold: SupportsIndex) -> list[str]: ...
    def all_values(self) -> list[str]: ...
    def __reduce__(self) -> tuple[type[BKTree], tuple[()], list[str]]: ...
    def __getstate__(self) -> list[str]: ...
    def __setstate__(self, state: Iterable[str]) -> None: ...
