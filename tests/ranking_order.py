"""The library's one order of ranked results and its selection of the best n documents, for every
reference model (test_primitives.py checks them against the library).

Order: a higher score first, NaN after every number, 0.0 and -0.0 equal. A list of up to 20
entries is sorted by insertion, an entry moving forward only past entries that rank after it, so
equal scores keep the order they come in (document order, heap-array order, candidate order); a
longer list goes by score and then by the lower index.

Selection of the best n of a score vector: every admitted document is collected, except for
corpora of at least 257 documents with n below their number, whose admitted documents are offered
in document order to a bounded min-heap; its array, unsorted, is then sorted as above.

Entries are (index, score) pairs unless a caller says where the score and the index are."""

import math
from operator import itemgetter

STABLE_LIMIT = 20
HEAP_MIN_DOCUMENTS = 257

pair_index = itemgetter(0)
pair_score = itemgetter(1)


def ranks_before(a, b):
    """Score a ranks strictly before score b: a is greater, or b is NaN and a is not."""
    if math.isnan(b):
        return not math.isnan(a)
    return a > b


def rank_key(score):
    """Lower keys rank first; equal scores (0.0 and -0.0 too) share a key, NaN has the last."""
    return (1, 0.0) if math.isnan(score) else (0, -score)


def sort_by_rank(entries, score_of=pair_score, index_of=pair_index):
    """By score, equal scores by the lower index, whatever the number of entries."""
    return sorted(entries, key=lambda e: (rank_key(score_of(e)), index_of(e)))


def sort_ranked(entries, score_of=pair_score, index_of=pair_index):
    """Best first: up to 20 entries by insertion (equal scores keep their given order), beyond by
    score and the lower index."""
    entries = list(entries)
    if len(entries) > STABLE_LIMIT:
        return sort_by_rank(entries, score_of, index_of)
    for i in range(1, len(entries)):
        moving = entries[i]
        j = i
        while j > 0 and ranks_before(score_of(moving), score_of(entries[j - 1])):
            entries[j] = entries[j - 1]
            j -= 1
        entries[j] = moving
    return entries


class TopKHeap:
    """At most `capacity` (index, score) entries in a binary min-heap array, slot 0 the root, the
    children of slot i at 2i + 1 and 2i + 2. While not full an entry is appended and rises past
    every parent that ranks before it. Once full an entry replaces the root only when it ranks
    strictly before the root's score, and sinks towards the child that ranks after the other (the
    right one when neither does) for as long as that child ranks after it."""

    def __init__(self, capacity):
        self.capacity = capacity
        self.entries = []

    def offer(self, index, score):
        heap = self.entries
        if len(heap) < self.capacity:
            heap.append((index, score))
            slot = len(heap) - 1
            while slot > 0 and ranks_before(heap[(slot - 1) // 2][1], score):
                heap[slot] = heap[(slot - 1) // 2]
                slot = (slot - 1) // 2
            heap[slot] = (index, score)
            return
        if not heap or not ranks_before(score, heap[0][1]):
            return
        slot = 0
        while True:
            left = 2 * slot + 1
            if left >= len(heap):
                break
            right = left + 1
            child = right if right < len(heap) and not ranks_before(heap[right][1], heap[left][1]) else left
            if not ranks_before(score, heap[child][1]):
                break
            heap[slot] = heap[child]
            slot = child
        heap[slot] = (index, score)


def uses_top_k_heap(count, n):
    return count >= HEAP_MIN_DOCUMENTS and n < count


def admit_positive(score):
    return score > 0.0


def admit_every(score):
    return True


def select_top_n(scores, n, admit):
    """The best n (document, score) pairs of `scores` (one per document) among those `admit`
    accepts, best first."""
    if uses_top_k_heap(len(scores), n):
        heap = TopKHeap(n)
        for d, s in enumerate(scores):
            if admit(s):
                heap.offer(d, s)
        selected = heap.entries
    else:
        selected = [(d, s) for d, s in enumerate(scores) if admit(s)]
    return sort_ranked(selected)[:n]
