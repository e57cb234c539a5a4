// Conversions between edit records, opcode blocks and matching blocks; inversion and sub-script removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "edit_scripts/records.hpp"

namespace velkarin {

// A Python list cannot hold more items than this; an expansion beyond it fails with std::bad_alloc.
inline constexpr uint64_t kMaxListLength = uint64_t{PTRDIFF_MAX} / sizeof(void*);

// The largest block an expansion asks for. Positions come from the caller and can describe
// terabytes of edit operations: no machine backs such a block, and a sanitizer's allocator aborts
// on the request instead of failing it, so a larger size fails with std::bad_alloc beforehand.
inline constexpr uint64_t kMaxAllocationBytes = uint64_t{1} << 40;

bool same_editop(const Editop& a, const Editop& b) noexcept;
bool same_opcode(const Opcode& a, const Opcode& b) noexcept;

std::vector<Opcode> editops_to_opcodes(std::span<const Editop> ops, uint64_t src_len, uint64_t dest_len);

// Extends the last block when it has the same tag (its starts stay), otherwise appends a new block.
void push_opcode_block(std::vector<Opcode>& blocks, std::string_view tag, uint64_t src_start,
                       uint64_t src_end, uint64_t dest_start, uint64_t dest_end);

std::vector<Opcode> normalize_opcode_blocks(std::span<const Opcode> blocks, uint64_t src_len,
                                            uint64_t dest_len);

// Appends the single-position records of one block; throws std::bad_alloc when the total would
// exceed what a Python list can hold.
void append_opcode_expansion(std::vector<Editop>& out, const Opcode& block);
std::vector<Editop> opcodes_to_editops(std::span<const Opcode> blocks);

std::vector<MatchingBlock> editops_to_matching_blocks(std::span<const Editop> ops, uint64_t src_len,
                                                      uint64_t dest_len);
std::vector<MatchingBlock> opcodes_to_matching_blocks(std::span<const Opcode> blocks, uint64_t src_len,
                                                      uint64_t dest_len);

Editops invert_editops(const Editops& script);
Opcodes invert_opcodes(const Opcodes& script);

// For each record of `other`, in order, the first still present equal record of `ops` is removed.
std::vector<Editop> remove_subsequence(std::span<const Editop> ops, std::span<const Editop> other);

}  // namespace velkarin
