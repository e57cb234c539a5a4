"""A tour of velkarin: run it after installing the package."""
import pickle

import velkarin as v

print("Normalising text")
print("  default_process('Hello, World!') ->", repr(v.default_process("Hello, World!")))
print("  default_process(b'Caf\\xe9')        ->", repr(v.default_process(b"Caf\xe9")))

print("\nString metrics")
print("  levenshtein_distance('flaw', 'lawn')              ->", v.levenshtein_distance("flaw", "lawn"))
print(
    "  levenshtein_distance('saturday', 'sunday', weights=(1, 3, 1)) ->",
    v.levenshtein_distance("saturday", "sunday", weights=(1, 3, 1)),
)
print("  indel_normalized_similarity('abc', 'abd')        ->", v.indel_normalized_similarity("abc", "abd"))
print("  hamming_distance('abc', 'ab')                    ->", v.hamming_distance("abc", "ab"))
print("  damerau_levenshtein_distance('ca', 'abc')        ->", v.damerau_levenshtein_distance("ca", "abc"))
print("  jaro_winkler_similarity('MARTHA', 'MARHTA')      ->", v.jaro_winkler_similarity("MARTHA", "MARHTA"))
print("  gotoh_distance('abc', 'abd')                     ->", v.gotoh_distance("abc", "abd"))
print("  jaccard('night', 'nacht')                        ->", v.jaccard("night", "nacht"))
print("  soundex_encode('Robert')                         ->", v.soundex_encode("Robert"))
print("  levenshtein_distance(['new', 'york'], ['york'])  ->", v.levenshtein_distance(["new", "york"], ["york"]))

print("\nEdit scripts")
ops = v.levenshtein_editops("sunday", "saturday")
print("  levenshtein_editops('sunday', 'saturday') ->", ops)
print("  first record:", ops[0], "  as opcodes:", ops.as_opcodes())
print("  an Editop of your own:", v.Editop("delete", 1, 2))

print("\nNear-duplicate removal with a BK-tree")
tree = v.BKTree()
print("  dedupe(['apple', 'appel', 'banana', 'bananas'], 1) ->", tree.dedupe(["apple", "appel", "banana", "bananas"], 1))
print("  values survive pickling:", sorted(pickle.loads(pickle.dumps(tree)).all_values()))

print("\nFuzzy ratios (0 to 100)")
print("  fuzz_ratio('abc', 'abd')                         ->", v.fuzz_ratio("abc", "abd"))
print("  fuzz_token_sort_ratio('new york', 'york new')    ->", v.fuzz_token_sort_ratio("new york", "york new"))
print("  fuzz_partial_ratio('abcd', 'xxabcdxx')           ->", v.fuzz_partial_ratio("abcd", "xxabcdxx"))
print("  fuzz_wratio('new york', 'new york city')         ->", v.fuzz_wratio("new york", "new york city"))
print("  fuzz_partial_ratio_alignment('bba', 'bca')       ->", v.fuzz_partial_ratio_alignment("bba", "bca"))

print("\nBatch matching")
cities = ["new york city", "york", "newark", "boston"]
print("  extract('new york', cities, 'wratio', None, limit=2) ->", v.extract("new york", cities, "wratio", None, limit=2))
print("  extract_one('bostn', cities, 'ratio', None)          ->", v.extract_one("bostn", cities, "ratio", None))
print("  cdist(['abc', 'xyz'], ['abc', 'abd'], 'ratio', None) ->", v.cdist(["abc", "xyz"], ["abc", "abd"], "ratio", None))

print("\nBM25 ranking")
corpus = ["the quick brown fox", "the lazy dog", "a quick brown dog", "new york pizza"]
bm25 = v.BM25Index(corpus)
print("  get_top_n('quick dog', 2)       ->", bm25.get_top_n("quick dog", 2))
print("  get_top_n_rrf('quick dgo', 2)   ->", bm25.get_top_n_rrf("quick dgo", 2))
print("  get_top_n_phrase('brown fox', 2) ->", bm25.get_top_n_phrase("brown fox", 2))
print("  BM25Plus scores of 'dog'        ->", v.BM25Plus(corpus).get_scores("dog"))

print("\nHybrid search: BM25, fuzzy and dense rankings fused")
embeddings = [[1.0, 0.0], [0.0, 1.0], [0.6, 0.8], [0.8, 0.6]]
hybrid = v.HybridSearchIndex(corpus, embeddings)
print("  search('quick fox', [1, 0], n=2) ->", hybrid.search("quick fox", [1.0, 0.0], n=2))
hybrid.set_metadata_json(['{"price": 3}', '{"price": 1}', '{"price": 2}', '{"price": null}'])
price_filter = '{"type": "range", "attribute": "price", "low": 2, "high": 3}'
print("  evaluate_filter_mask(price in 2..3)       ->", hybrid.evaluate_filter_mask(price_filter))
print(
    "  'quick dog', price in 2..3, cheapest first ->",
    hybrid.search_filtered_sorted("quick dog", n=3, filter_json=price_filter, sort_keys=[("price", False)]),
)
print("  cosine_similarity_matrix([[1, 0]], [[0.6, 0.8]]) ->", v.cosine_similarity_matrix([[1, 0]], [[0.6, 0.8]]))

print("\nA fuzzy join of named arrays")
joiner = v.MultiJoiner(sparse_weight=0.0)
joiner.add_array("orders", texts=["new york", "boston ma"], dense=[[1.0, 0.0], [0.0, 1.0]])
joiner.add_array("cities", texts=["new york city", "york", "boston"], dense=[[1.0, 0.0], [0.7, 0.7], [0.0, 1.0]])
for row in joiner.join_pair("orders", "cities", n=2):
    print(f"  {row['src_text']!r:12} -> {row['tgt_text']!r:16} score {row['score']:.5f}"
          f"  (text {row['text_score']:.3f}, dense {row['dense_score']:.3f})")

print()
print(len(v.__all__), "names:", ", ".join(v.__all__))
