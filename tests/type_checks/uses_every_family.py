"""A user's script that touches every family of velkarin.

`mypy --strict` must accept it without casts (scripts/check_types.sh), and it runs as a plain
script whose assertions hold at run time (tests/test_type_stubs.py runs it). `assert_type` pins
the exact type the stubs give each result, so a result typed too loosely fails the check.
"""

from __future__ import annotations

import pickle
from typing import TYPE_CHECKING

import numpy as np

import velkarin as vk

if TYPE_CHECKING:
    from typing_extensions import assert_type
else:

    def assert_type(value, _type):
        return value


def string_metrics() -> None:
    assert assert_type(vk.levenshtein_distance("kitten", "sitting"), int) == 3
    assert assert_type(vk.levenshtein_similarity("abc", "abd", weights=(1, 1, 2)), int) == 4
    one, two = np.int64(1), np.int64(2)
    assert vk.levenshtein_distance("abc", "abd", weights=(one, one, two)) == 2
    assert assert_type(vk.levenshtein_normalized_distance(b"abc", b"abd", score_cutoff=0.5), float) > 0.0
    assert assert_type(vk.levenshtein_normalized_similarity(["a", "b"], ["a", "c"]), float) == 0.5
    assert assert_type(vk.indel_distance("ab", "ac", processor=vk.default_process), int) == 2
    assert assert_type(vk.indel_similarity(None, "a"), int) == 0
    assert assert_type(vk.lcs_seq_similarity([1, 2, 3], [2, 3]), int) == 2
    assert assert_type(vk.hamming_distance("abc", "abd", pad=False), int) == 1
    assert vk.hamming_similarity("abc", "abd", pad=np.array([1, 2]).all()) == 2
    assert assert_type(vk.osa_distance("ab", "ba"), int) == 1
    assert assert_type(vk.damerau_levenshtein_distance("ca", "abc"), int) == 2
    assert assert_type(vk.prefix_similarity("prefix", "pretext"), int) == 3
    assert assert_type(vk.postfix_distance("walking", "talking", score_cutoff=0), int) == 1
    assert assert_type(vk.jaro_similarity("martha", "marhta"), float) > 0.9
    assert assert_type(vk.jaro_winkler_normalized_distance("dixon", "dicksonx", prefix_weight=0.2), float) < 0.2
    assert assert_type(vk.gotoh_distance("abc", "abd", open_penalty=2.0, extend_penalty=1), float) > 0.0
    assert assert_type(vk.jaccard("night", "nacht", n=2), float) < 1.0
    assert assert_type(vk.sorensen_dice("night", "night"), float) == 1.0
    assert assert_type(vk.soundex_encode("Robert"), str) == "R163"
    assert assert_type(vk.soundex_similarity("Robert", "Rupert"), int) == 4
    assert assert_type(vk.soundex_normalized_distance("Robert", "Tymczak"), float) > 0.0


class Record:
    def __init__(self, name: str) -> None:
        self.name = name


def processors() -> None:
    # A processor lets the inputs be any objects it turns into strings.
    def name_of(record: Record | str) -> str:
        return record.name if isinstance(record, Record) else record

    assert vk.levenshtein_distance(Record("abc"), Record("abd"), processor=name_of) == 1
    assert vk.fuzz_ratio(Record("New York"), "new york", processor=lambda r: name_of(r).lower()) == 100.0
    assert assert_type(vk.default_process(" Hello, World! "), str) == "hello  world"


def edit_scripts() -> None:
    ops = vk.levenshtein_editops("kitten", "sitting")
    assert_type(ops, vk.Editops)
    assert len(ops) == 3 and ops.src_len == 6 and ops.dest_len == 7
    first = ops[0]
    assert_type(first, vk.Editop)
    assert (first.tag, first.src_pos, first.dest_pos) == ("replace", 0, 0)
    assert_type(ops[1:], vk.Editops)
    # Indexing a record by a literal position gives that entry's own type.
    assert assert_type(first[0], str) == "replace" and assert_type(first[-1], int) == 0
    tags: list[str] = [op.tag for op in ops]
    assert tags == ["replace", "replace", "insert"]
    assert ops.as_list()[2] == ("insert", 6, 6)
    blocks = ops.as_opcodes()
    assert_type(blocks, vk.Opcodes)
    assert blocks.as_editops() == ops and ops.inverse().inverse() == ops
    assert vk.indel_opcodes("ab", "b") == vk.lcs_seq_opcodes("ab", "b")
    assert vk.hamming_editops("ab", "ac", pad=True).as_list() == [("replace", 1, 1)]
    assert vk.lcs_seq_editops("a", "b").remove_subsequence(vk.indel_editops("a", "b")).as_list() == []
    block = blocks[0]
    assert_type(block, vk.Opcode)
    assert assert_type(block[0], str) == "replace" and assert_type(block[4] - block[3], int) == 1
    widths: list[int] = [b.src_end - b.src_start for b in blocks]
    assert sum(widths) == 6
    matching = vk.hamming_opcodes("abc", "abd").as_matching_blocks()
    assert_type(matching, list[vk.MatchingBlock])
    assert (matching[0].a, matching[0].b, matching[0].size) == (0, 0, 2)
    del ops[0]
    assert len(ops) == 2
    copy = pickle.loads(pickle.dumps(blocks))
    assert copy == blocks
    made = vk.Opcodes([vk.Opcode("equal", 0, 3, 0, 3)], 3, 3)
    assert made.as_list() == [("equal", 0, 3, 0, 3)]
    assert vk.Editop("delete", 1, 2) == ("delete", 1, 2)
    assert hash(vk.Editop("delete", 1, 2)) == hash(vk.Editop("delete", 1, 2))


def fuzzy_ratios() -> None:
    assert assert_type(vk.fuzz_ratio("this is a test", "this is a test!"), float) > 96.0
    assert vk.fuzz_qratio("", "") == 0.0
    assert vk.fuzz_wratio("new york mets", "new york mets vs atlanta") > 80.0
    assert vk.fuzz_partial_ratio("abc", "xxabcxx") == 100.0
    assert vk.fuzz_token_sort_ratio("b a", "a b") == 100.0
    assert vk.fuzz_token_set_ratio("a b", "a b c", score_cutoff=50) == 100.0
    assert vk.fuzz_token_ratio("a b", "b a") == 100.0
    assert vk.fuzz_partial_token_sort_ratio("b a", "a b c") == 100.0
    assert vk.fuzz_partial_token_set_ratio("a", "a b") == 100.0
    assert vk.fuzz_partial_token_ratio("a b", "b a c") == 100.0
    alignment = vk.fuzz_partial_ratio_alignment("bba", "bca")
    assert_type(alignment, vk.ScoreAlignment | None)
    assert alignment is not None
    score: float = alignment.score
    assert assert_type(alignment[0], float) == score and assert_type(alignment[2], int) == 3
    start: int = alignment.src_start
    assert (score, start, alignment.src_end, alignment.dest_start, alignment.dest_end) == (80.0, 1, 3, 0, 3)
    assert vk.fuzz_partial_ratio_alignment("abc", "xyz", score_cutoff=90) is None
    assert vk.MatchingBlock(0, 0, 3) != vk.MatchingBlock(0, 0, 2)


def batch_matching() -> None:
    choices = ["new york city", "york", "boston"]
    best = vk.extract("new york", choices, "fuzz_wratio", None, limit=2)
    assert_type(best, list[tuple[str, float, int]])
    assert [index for _, _, index in best] == [0, 1]
    one = vk.extract_one("boston", choices, "ratio", vk.fuzz_ratio, processor=vk.default_process)
    assert_type(one, tuple[str, float, int] | None)
    assert one is not None and one[0] == "boston"

    def contains(query: str, choice: str, **_: object) -> float:
        return 100.0 if query in choice else 0.0

    every = vk.extract_iter("york", choices, "custom", contains)
    assert [score for _, score, _ in every] == [100.0, 100.0, 0.0]
    by_key = vk.extract_one("b", {1: "a", 2: "b"}, "ratio", None)
    assert_type(by_key, tuple[int | str, float, int] | None)
    flat, rows, cols = vk.cdist(["a", "b"], choices, "ratio", None, score_cutoff=10)
    assert_type(flat, list[float])
    assert (len(flat), rows, cols) == (6, 2, 3)


def bm25_indexes() -> None:
    corpus = ["the quick brown fox", "the lazy dog", "a quick brown dog"]
    okapi = vk.BM25Index(corpus, k1=1.2, b=0.75)
    top = okapi.get_top_n("quick dog", n=2)
    assert_type(top, list[tuple[str, float]])
    assert top[0][0] == "a quick brown dog"
    assert assert_type(okapi.num_docs, int) == 3
    assert len(okapi.get_scores("fox")) == 3
    assert okapi.get_scores_filtered("fox", allowed=[False, True, True]) == [0.0, 0.0, 0.0]
    assert okapi.get_top_n_filtered("dog", allowed=np.array([True, False, True]))[0][0] == "a quick brown dog"
    assert len(okapi.get_batch_scores(["fox", "dog"])) == 2
    assert okapi.get_top_n_fuzzy("quick", fuzzy_weight=0.5)
    assert okapi.get_top_n_rrf("dog", rrf_k=10)
    assert okapi.get_top_n_rrf_filtered("dog", allowed=[True, True, True])
    assert okapi.get_top_n_filtered("dog", allowed=[np.bool_(True), np.bool_(False), np.bool_(True)])
    assert okapi.fuzzy_only("the lazy dog", 1)[0] == ("the lazy dog", 1.0)
    idf: dict[str, float] = okapi.get_idf_map()
    assert "fox" in idf and "fox" in okapi.get_document_vector(0)
    term, term_idf, tf_norm, term_score = okapi.explain("fox", 0)[0]
    assert term == "fox" and term_score == term_idf * tf_norm
    assert okapi.get_top_n_phrase("quick brown", proximity_window=2, phrase_boost=1.5)
    assert pickle.loads(pickle.dumps(okapi)).get_scores("fox") == okapi.get_scores("fox")
    for index in (vk.BM25L(corpus, delta=0.4), vk.BM25Plus(corpus), vk.BM25T(corpus, normalize=True)):
        assert index.get_top_n("dog", 1)[0][0] in corpus
    # Lists of texts may be NumPy arrays of str.
    texts = np.array(corpus)
    assert vk.BM25Plus(texts).get_batch_scores(np.array(["fox"]))[0][0] > 0.0


def hybrid_search() -> None:
    corpus = ["red apple", "green apple", "red car"]
    vectors = [[1.0, 0.0], [0.6, 0.8], [0.0, 1.0]]
    index = vk.HybridSearchIndex(corpus, embeddings=vectors, algorithm="bm25l", delta=0.5)
    assert assert_type(index.has_vectors, bool) and index.dim == 2 and index.num_docs == 3
    hits = index.search("apple", query_embedding=[1.0, 0.0], n=2)
    assert_type(hits, list[tuple[str, float]])
    assert hits[0][0] == "red apple"
    assert index.search_filtered("apple", allowed=[False, True, True])[0][0] == "green apple"
    index.set_metadata_json(
        np.array(['{"colour": "red", "year": 2}', '{"colour": "green", "year": 1}', '{"colour": "red", "year": 3}'])
    )
    assert index.has_metadata
    mask: list[bool] = index.evaluate_filter_mask('{"type": "comparison", "attribute": "colour", "op": "=", "value": "red"}')
    assert mask == [True, False, True]
    newest_first = np.array([3, 1]).any()
    ordered = index.search_filtered_sorted("red", filter_json=None, sort_keys=[("year", newest_first)])
    assert [text for text, _ in ordered] == ["red car", "red apple"]
    again = pickle.loads(pickle.dumps(index))
    assert again.search("apple") == index.search("apple") and not again.has_metadata
    flat, nq, nc = vk.cosine_similarity_matrix(np.eye(2, dtype=np.float32), vectors)
    assert (nq, nc) == (2, 3) and flat[:3] == [1.0, 0.6000000238418579, 0.0]


def multi_join() -> None:
    joiner = vk.MultiJoiner(text_weight=1.0, dense_weight=0.5, rrf_k=60)
    joiner.add_array("left", texts=["acme corp", None], dense=[[1.0, 0.0], None])
    joiner.add_array("right", texts=["acme corporation", "globex"], sparse=[{1: 0.5}, None])
    assert assert_type(joiner.num_arrays, int) == 2
    rows = joiner.join(n=1)
    first = rows[0]
    src: str = first["src_array"]
    tgt_text: str | None = first["tgt_text"]
    text_score: float | None = first["text_score"]
    assert (src, tgt_text) == ("left", "acme corporation") and text_score is not None
    assert_type(first["score"], float)
    assert joiner.join_pair("right", "left", score_cutoff=0.0)[0]["src_idx"] == 0
    # Arrays of vectors as NumPy arrays, and sparse weights that are counts.
    counts: dict[int, int] = {3: 2}
    arrays = vk.MultiJoiner()
    arrays.add_array("a", sparse=[counts, {}], dense=np.eye(2, dtype=np.float32))
    arrays.add_array("b", texts=np.array(["x"], dtype=object), dense=np.ones((1, 2)))
    assert [row["tgt_idx"] for row in arrays.join_pair("a", "b")] == [0, 0]


def bk_tree() -> None:
    tree = vk.BKTree()
    tree.insert("apple")
    kept = tree.dedupe(["apples", "banana", "bananas"], 1)
    assert tree.dedupe(np.array(["banana"]), 0) == []
    assert_type(kept, list[str])
    assert kept == ["banana"]
    assert sorted(tree.all_values()) == ["apple", "banana"]
    restored = pickle.loads(pickle.dumps(tree))
    assert sorted(restored.all_values()) == sorted(tree.all_values())


def main() -> None:
    string_metrics()
    processors()
    edit_scripts()
    fuzzy_ratios()
    batch_matching()
    bm25_indexes()
    hybrid_search()
    multi_join()
    bk_tree()


if __name__ == "__main__":
    main()
