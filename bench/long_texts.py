"""Long texts for fuzzy ranking: a Zipf corpus of whole paragraphs and queries that no word matches.

Documents are 20 to 200 words drawn from a Zipf law (exponent 1.07) over a vocabulary of 50,000
words of 3 to 10 letters, so their lengths run from about 120 to 2,000 characters (median about
810): product descriptions and paragraphs rather than names. The short query is 14 characters, the
long one 60; each word of both is a vocabulary word with one letter changed to a letter that makes
it a word the vocabulary does not hold, so BM25 finds nothing and every method falls back to fuzzy
similarity. numpy draws a million documents in seconds; the same seed gives the same corpus.

    from long_texts import make_long_texts
    docs, short_query, long_query = make_long_texts(200_000)
"""

from collections import namedtuple

import numpy as np

LETTERS = np.array(list("abcdefghijklmnopqrstuvwxyz"))


def make_vocabulary(rng, size=50_000):
    vocabulary = set()
    while len(vocabulary) < size:
        vocabulary.add("".join(rng.choice(LETTERS, rng.integers(3, 11))))
    vocabulary = sorted(vocabulary)
    rng.shuffle(vocabulary)
    return vocabulary


ZipfCorpus = namedtuple("ZipfCorpus", "vocabulary cumulative words ranks docs")


def draw_zipf_corpus(rng, n_docs):
    """Documents of 20 to 200 words drawn by rank from a Zipf law over a new vocabulary; the law
    (`cumulative`), the words as an array and every drawn rank come along for drawing queries."""
    vocabulary = make_vocabulary(rng)
    weights = 1.0 / np.arange(1, len(vocabulary) + 1) ** 1.07
    cumulative = np.cumsum(weights / weights.sum())
    words = np.array(vocabulary, dtype=object)
    lengths = rng.integers(20, 201, n_docs)
    ranks = np.minimum(np.searchsorted(cumulative, rng.random(int(lengths.sum()))), len(vocabulary) - 1)
    tokens = words[ranks]
    bounds = np.concatenate(([0], np.cumsum(lengths)))
    docs = [" ".join(tokens[bounds[i] : bounds[i + 1]]) for i in range(n_docs)]
    return ZipfCorpus(vocabulary, cumulative, words, ranks, docs)


def misspelled(rng, vocabulary, known, length):
    """Words of the vocabulary with one letter changed, none of them known, joined to `length`."""
    words = []
    while len(" ".join(words)) < length:
        word = list(vocabulary[int(rng.integers(0, 2_000))])
        word[int(rng.integers(0, len(word)))] = str(rng.choice(LETTERS))
        word = "".join(word)
        if word not in known:
            words.append(word)
    return " ".join(words)[:length].rstrip()


def make_long_texts(n_docs, seed=13):
    rng = np.random.default_rng(seed)
    corpus = draw_zipf_corpus(rng, n_docs)
    known = set(corpus.vocabulary)
    return (corpus.docs, misspelled(rng, corpus.vocabulary, known, 14),
            misspelled(rng, corpus.vocabulary, known, 60))


if __name__ == "__main__":
    docs, short_query, long_query = make_long_texts(200_000)
    lengths = sorted(map(len, docs))
    print(f"{len(docs)} documents, characters: shortest {lengths[0]}, median {lengths[len(lengths) // 2]}, "
          f"longest {lengths[-1]}; queries {short_query!r} ({len(short_query)}), {long_query!r} ({len(long_query)})")
