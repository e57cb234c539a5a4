#!/usr/bin/env python3
"""Usage: initialiser_instructions.py MODULE.so

Prints the instructions that the processor check guards (VEX-encoded AVX, AVX2 and BMI, and
POPCNT, LZCNT, TZCNT) which the module's load-time initialisers can reach, and the code run when the
process ends (an import refused by the check still ends the process normally). Needs no symbols (the
installed module is stripped): starts at the addresses in .init_array and .fini_array and follows
direct jumps and calls, calls through the GOT to functions the module defines itself, and the
addresses of its own code that the reached code takes (a destructor registered with __cxa_atexit runs
at exit). Jumps and calls through a register (jump tables, function pointers) are not followed."""

import re
import subprocess
import sys

path = sys.argv[1]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


sections = {}
for line in run("readelf", "-SW", path).splitlines():
    m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
    if m:
        sections[m.group(1)] = tuple(int(value, 16) for value in m.group(2, 3, 4))
if ".init_array" not in sections:
    sys.exit(f"{path} has no .init_array (every module has at least the C runtime's entry there)")
arrays = [sections[name] for name in (".init_array", ".fini_array") if name in sections]

# Relocations: the entries' addresses (RELATIVE in the two arrays) and the symbol of each GOT slot.
# An IRELATIVE relocation's resolver runs while the module is relocated, before any initialiser.
entries, slots = set(), {}
for line in run("readelf", "-rW", path).splitlines():
    fields = line.split()
    if len(fields) < 4 or not re.fullmatch(r"[0-9a-f]+", fields[0]):
        continue
    where = int(fields[0], 16)
    if fields[2] == "R_X86_64_RELATIVE" and any(start <= where < start + size for start, _, size in arrays):
        entries.add(int(fields[-1], 16))
    elif fields[2] == "R_X86_64_IRELATIVE":
        entries.add(int(fields[-1], 16))
    elif fields[2] in ("R_X86_64_GLOB_DAT", "R_X86_64_JUMP_SLOT") and len(fields) >= 5:
        slots[where] = fields[4].split("@")[0]
with open(path, "rb") as file:
    for _, offset, size in arrays:
        file.seek(offset)
        words = file.read(size)
        entries |= {int.from_bytes(words[i:i + 8], "little") for i in range(0, size, 8)}
# Functions the module defines and exports: a call through the GOT reaches them.
defined = {}
for line in run("readelf", "--dyn-syms", "-W", path).splitlines():
    fields = line.split()
    if len(fields) >= 8 and fields[3] == "FUNC" and fields[6] != "UND":
        defined[fields[7].split("@")[0]] = int(fields[1], 16)

instructions, order = {}, []
prefixes = {"rep", "repz", "repe", "repnz", "repne", "lock", "notrack", "bnd", "data16", "cs", "ds", "es", "fs", "gs",
            "ss", "addr32"}
for line in run("objdump", "-d", "--no-show-raw-insn", "-j", ".text", path).splitlines():
    m = re.match(r"\s*([0-9a-f]+):\s+(.*)$", line)
    if not m:
        continue
    words = m.group(2).split()
    while words and words[0] in prefixes:
        words = words[1:]
    if words:
        instructions[int(m.group(1), 16)] = (words[0], " ".join(words[1:]))
        order.append(int(m.group(1), 16))
following = dict(zip(order, order[1:]))
entries = {entry for entry in entries if entry in instructions}
if not entries:
    sys.exit(f"no load-time initialiser found in the code of {path}: nothing could be checked")

guarded = re.compile(r"v(?!err$|erw$)[a-z0-9]+|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|mulx"
                     r"|popcnt|lzcnt|tzcnt")
no_return = re.compile(r"_Unwind_Resume|__cxa_throw|__cxa_rethrow|__cxa_bad_\w+|_ZSt\d+__throw_\w+|_ZSt9terminatev"
                       r"|abort|exit|_exit|__stack_chk_fail|__assert_fail")
found, seen, todo = set(), set(), sorted(entries)
while todo:
    at = todo.pop()
    while at in instructions and at not in seen:
        seen.add(at)
        mnemonic, operands = instructions[at]
        if guarded.fullmatch(mnemonic):
            found.add(f"{at:x}: {mnemonic} {operands}")
        callee = None
        direct = re.match(r"([0-9a-f]+) <([^>]*)>", operands)
        through_got = re.search(r"\*0x[0-9a-f]+\(%rip\)\s+# ([0-9a-f]+)", operands)
        taken = re.match(r"lea\s*$", mnemonic) and re.search(r"\(%rip\),%\w+\s+# ([0-9a-f]+)", operands)
        if direct:
            # A stripped module labels an address by the nearest symbol before it ("name+0x40"):
            # only a label without an offset names the function called.
            label = direct.group(2)
            callee = None if "+" in label else label.split("@")[0]
            if mnemonic.startswith(("j", "call")):
                todo.append(int(direct.group(1), 16))
        elif through_got and int(through_got.group(1), 16) in slots:
            callee = slots[int(through_got.group(1), 16)]
            if mnemonic.startswith(("jmp", "call")) and callee in defined:
                todo.append(defined[callee])
        elif taken and int(taken.group(1), 16) in instructions:
            todo.append(int(taken.group(1), 16))
        if mnemonic.startswith(("ret", "jmp", "ud2", "hlt", "int3")):
            break
        if mnemonic.startswith("call") and callee and no_return.fullmatch(callee):
            break
        at = following.get(at)
print(f"{len(entries)} load-time initialisers and exit functions, {len(seen)} instructions reachable from them",
      file=sys.stderr)
if found:
    print("\n".join(sorted(found)))
