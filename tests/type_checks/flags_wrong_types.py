"""Mistakes that the stubs must make mypy report: scripts/check_types.sh expects exactly the
error codes written after "expect:" on these lines, and no others."""

import velkarin as vk

distance: str = vk.levenshtein_distance("a", "b")  # expect: assignment
ratio: int = vk.fuzz_ratio("a", "b")  # expect: assignment
vk.indel_distance(5, "b")  # expect: call-overload
vk.levenshtein_distance("a", "b", score_cutoff=0.5)  # expect: call-overload
vk.levenshtein_distance("a", "b", 2)  # expect: call-overload
vk.soundex_encode(b"Robert")  # expect: arg-type
vk.HybridSearchIndex(["a"], algorithm="BM25")  # expect: arg-type
vk.BM25Index(["a"]).get_scores_filtered("a", allowed=[1, 0])  # expect: list-item list-item
pos: str = vk.Editop("delete", 0, 0).src_pos  # expect: assignment
vk.ScoreAlignment(1.0, 0, 1, 0, 1).score = "high"  # expect: assignment
vk.HybridSearchIndex(["a"]).num_docs = 2  # expect: misc
text: str = vk.MultiJoiner().join()[0]["src_text"]  # expect: assignment
vk.extract_one("a", ["a"], "ratio", None)[0]  # expect: index
vk.Opcodes([], 0, 0)[0:1]  # expect: index
vk.Editops([], 0, 0)[0] = vk.Editop("delete", 0, 0)  # expect: index
vk.BM25Index(iter(["a"]))  # expect: arg-type
vk.MultiJoiner().add_array("a", sparse=[{"k": 1.0}])  # expect: list-item
vk.hamming_distance("ab", "ab", pad=1)  # expect: call-overload
vk.BM25T(["a"], normalize=0)  # expect: arg-type
vk.levenshtein_distance("a", "b", weights=[1, 1, 2])  # expect: call-overload
vk.Editop("delete", 0, 0)[0] + 1  # expect: operator
