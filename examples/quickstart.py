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

print("\nA fuzzy join of named arrays")
joiner = v.MultiJoiner(sparse_weight=0.0)
joiner.add_array("orders", texts=["new york", "boston ma"], dense=[[1.0, 0.0], [0.0, 1.0]])
joiner.add_array("cities", texts=["new york city", "york", "boston"], dense=[[1.0, 0.0], [0.7, 0.7], [0.0, 1.0]])
for row in joiner.join_pair("orders", "cities", n=2):
    print(f"  {row['src_text']!r:12} -> {row['tgt_text']!r:16} score {row['score']:.5f}"
          f"  (text {row['text_score']:.3f}, dense {row['dense_score']:.3f})")

print()
print(len(v.__all__), "names:", ", ".join(v.__all__))
