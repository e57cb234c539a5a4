"""Longest common subsequence by the textbook table, and the normalized Indel similarity it gives."""


def lcs_length(a, b):
    """L[i][j] = L[i-1][j-1] + 1 if a[i] == b[j], else max(L[i-1][j], L[i][j-1]); one row kept."""
    row = [0] * (len(b) + 1)
    for x in a:
        diagonal = 0
        for j, y in enumerate(b, 1):
            above = row[j]
            row[j] = diagonal + 1 if x == y else max(above, row[j - 1])
            diagonal = above
    return row[-1]


def indel_similarity(a, b):
    """1 - indel distance / total length, where the indel distance is the total length less twice
    the LCS; 1.0 for two empty sequences."""
    total = len(a) + len(b)
    if total == 0:
        return 1.0
    return 1.0 - float(total - 2 * lcs_length(a, b)) / float(total)
