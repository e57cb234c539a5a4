"""SipHash: a plain-Python reference checked against the published vectors, the native hasher
checked against that reference (both round counts), and the record hashes built on it."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest
from hypothesis import given, settings, strategies as st

import velkarin

MASK = (1 << 64) - 1
SRC = pathlib.Path(__file__).resolve().parent.parent / "src"


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash(c_rounds, d_rounds, k0, k1, data):
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573

    def rounds(n):
        nonlocal v0, v1, v2, v3
        for _ in range(n):
            v0 = (v0 + v1) & MASK
            v1 = _rotl(v1, 13) ^ v0
            v0 = _rotl(v0, 32)
            v2 = (v2 + v3) & MASK
            v3 = _rotl(v3, 16) ^ v2
            v0 = (v0 + v3) & MASK
            v3 = _rotl(v3, 21) ^ v0
            v2 = (v2 + v1) & MASK
            v1 = _rotl(v1, 17) ^ v2
            v2 = _rotl(v2, 32)

    whole = len(data) - len(data) % 8
    words = [int.from_bytes(data[p:p + 8], "little") for p in range(0, whole, 8)]
    words.append(int.from_bytes(data[whole:], "little") | ((len(data) & 0xFF) << 56))
    for m in words:
        v3 ^= m
        rounds(c_rounds)
        v0 ^= m
    v2 ^= 0xFF
    rounds(d_rounds)
    return v0 ^ v1 ^ v2 ^ v3


# The reference key 00 01 .. 0f and messages 00 01 .. (n-1) of the SipHash authors.
REF_K0 = int.from_bytes(bytes(range(8)), "little")
REF_K1 = int.from_bytes(bytes(range(8, 16)), "little")


def ref_message(n):
    return bytes(range(n))


@pytest.mark.parametrize(
    "length, expected",
    [
        (0, 0x726FDB47DD0E0E31),   # first entry of the published 64-bit table
        (1, 0x74F839C593DC67FD),
        (2, 0x0D6C8009D9A94F5A),
        (3, 0x85676696D7FB7E2D),
        (15, 0xA129CA6149BE45E5),  # the worked example of the SipHash paper
    ],
)
def test_reference_matches_published_siphash_2_4_vectors(length, expected):
    assert siphash(2, 4, REF_K0, REF_K1, ref_message(length)) == expected


@pytest.mark.skipif(sys.hash_info.algorithm != "siphash13", reason="interpreter does not hash with SipHash-1-3")
def test_reference_1_3_agrees_with_the_interpreter_under_the_zero_key():
    # PYTHONHASHSEED=0 zeroes the interpreter's key, so bytes hash with SipHash-1-3 under key (0, 0).
    # (The interpreter hashes the empty string as 0 without SipHash, so it is left out.)
    messages = [b"a", b"delete\xff", bytes(range(7)), bytes(range(8)), bytes(range(9)), bytes(range(40))]
    code = "import sys; print(*[hash(m) for m in %r])" % (messages,)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={**os.environ, "PYTHONHASHSEED": "0"}).stdout.split()
    for message, seen in zip(messages, out):
        expected = siphash(1, 3, 0, 0, message)
        expected = expected - (1 << 64) if expected >> 63 else expected
        assert int(seen) == (-2 if expected == -1 else expected), message


DRIVER = r"""
#include "hashing/siphash.hpp"
#include <cstdio>
#include <vector>
using namespace velkarin;
template <class H> void table(const char* name, uint64_t k0, uint64_t k1) {
    for (int n = 0; n < 64; ++n) {
        std::vector<uint8_t> m(n);
        for (int b = 0; b < n; ++b) m[b] = static_cast<uint8_t>(b);
        H whole(k0, k1);
        whole.write(m);
        // Fed in two pieces split at n / 3, to exercise the streaming of a partial word.
        H pieces(k0, k1);
        pieces.write(std::span<const uint8_t>(m).first(n / 3));
        pieces.write(std::span<const uint8_t>(m).subspan(n / 3));
        std::printf("%s %d %llu %llu\n", name, n, (unsigned long long)whole.finish(),
                    (unsigned long long)pieces.finish());
    }
}
int main() {
    uint64_t k0 = 0, k1 = 0;
    for (int b = 0; b < 8; ++b) {
        k0 |= uint64_t(b) << (8 * b);
        k1 |= uint64_t(b + 8) << (8 * b);
    }
    table<SipHasher13>("13", k0, k1);
    table<SipHasher24>("24", k0, k1);
    SipHasher13 fields(0, 0);
    fields.write_u8(0xff);
    fields.write_u64_le(0x0102030405060708ULL);
    std::printf("u64 %llu\n", (unsigned long long)fields.finish());
}
"""


@pytest.fixture(scope="module")
def native_tables(tmp_path_factory):
    compiler = shutil.which(os.environ.get("CXX", "c++"))
    if compiler is None:
        pytest.skip("no C++ compiler to build the native hasher alone")
    work = tmp_path_factory.mktemp("siphash")
    (work / "driver.cpp").write_text(DRIVER)
    exe = work / "driver"
    subprocess.run([compiler, "-std=c++20", "-O1", "-I", str(SRC), str(work / "driver.cpp"),
                    str(SRC / "hashing" / "siphash.cpp"), "-o", str(exe)], check=True)
    lines = subprocess.run([str(exe)], capture_output=True, text=True, check=True).stdout.splitlines()
    return [line.split() for line in lines]


@pytest.mark.parametrize("variant, rounds", [("13", (1, 3)), ("24", (2, 4))])
def test_native_hasher_matches_reference_on_all_64_reference_messages(native_tables, variant, rounds):
    rows = [row for row in native_tables if row[0] == variant]
    assert len(rows) == 64
    for _, n, whole, pieces in rows:
        expected = siphash(*rounds, REF_K0, REF_K1, ref_message(int(n)))
        assert int(whole) == expected, n
        assert int(pieces) == expected, n


def test_native_u64_fields_are_fed_least_significant_byte_first(native_tables):
    (row,) = [row for row in native_tables if row[0] == "u64"]
    assert int(row[1]) == siphash(1, 3, 0, 0, b"\xff" + bytes([8, 7, 6, 5, 4, 3, 2, 1]))


def record_hash(tag, *fields):
    data = tag.encode() + b"\xff" + b"".join(f.to_bytes(8, "little") for f in fields)
    h = siphash(1, 3, 0, 0, data)
    h = h - (1 << 64) if h >> 63 else h
    return -2 if h == -1 else h


def test_editop_hash_is_siphash_1_3_of_the_listed_bytes():
    fed = bytes.fromhex("64656c657465ff" "0100000000000000" "0200000000000000")
    assert len(fed) == 23
    assert hash(velkarin.Editop("delete", 1, 2)) == record_hash("delete", 1, 2)
    assert record_hash("delete", 1, 2) == siphash(1, 3, 0, 0, fed) - (1 << 64) * (siphash(1, 3, 0, 0, fed) >> 63)


def test_editop_hash_is_the_same_in_another_process():
    code = "import velkarin; print(hash(velkarin.Editop('delete', 1, 2)), hash(velkarin.Opcode('equal', 0, 3, 0, 3)))"
    env = {**os.environ, "PYTHONHASHSEED": "random"}
    runs = {subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                           env=env).stdout for _ in range(2)}
    assert runs == {f"{hash(velkarin.Editop('delete', 1, 2))} {hash(velkarin.Opcode('equal', 0, 3, 0, 3))}\n"}


positions = st.integers(min_value=0, max_value=2**64 - 1)


@settings(max_examples=200, deadline=None)
@given(tag=st.text(max_size=20), a=positions, b=positions, c=positions, d=positions)
def test_record_hashes_match_the_python_siphash(tag, a, b, c, d):
    try:
        tag.encode()
    except UnicodeEncodeError:
        return
    assert hash(velkarin.Editop(tag, a, b)) == record_hash(tag, a, b)
    assert hash(velkarin.Opcode(tag, a, b, c, d)) == record_hash(tag, a, b, c, d)


def test_a_hash_of_minus_one_is_never_returned():
    # The interpreter reserves -1 for errors; the record hash maps it (and -2) to -2.
    assert record_hash("x") != -1
    assert hash(velkarin.Editop("delete", 1, 2)) != -1
