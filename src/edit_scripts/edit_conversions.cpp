// Conversions between edit records, opcode blocks and matching blocks; inversion and sub-script removal.
#include "edit_scripts/edit_conversions.hpp"

#include <algorithm>
#include <new>
#include <tuple>

namespace velkarin {

namespace {

constexpr std::string_view kReplace = "replace";
constexpr std::string_view kDelete = "delete";
constexpr std::string_view kInsert = "insert";
constexpr std::string_view kEqual = "equal";

// Positions are user-supplied and may sit at the top of the range.
uint64_t sat_add(uint64_t a, uint64_t b) noexcept {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A difference whose second operand is larger wraps to a huge value on purpose: it then never
// wins a minimum, so a gap on one side only is measured by the other side.
uint64_t wrapping_sub(uint64_t a, uint64_t b) noexcept { return a - b; }

// A block whose end lies below its start covers nothing.
uint64_t span_length(uint64_t start, uint64_t end) noexcept { return end >= start ? end - start : 0; }

uint64_t expansion_count(const Opcode& block) noexcept {
    if (block.tag == kReplace || block.tag == kDelete) return span_length(block.src_start, block.src_end);
    if (block.tag == kInsert) return span_length(block.dest_start, block.dest_end);
    return 0;
}

std::string swapped_tag(const std::string& tag) {
    if (tag == kInsert) return std::string(kDelete);
    if (tag == kDelete) return std::string(kInsert);
    return tag;
}

}  // namespace

bool same_editop(const Editop& a, const Editop& b) noexcept {
    return a.src_pos == b.src_pos && a.dest_pos == b.dest_pos && a.tag == b.tag;
}

bool same_opcode(const Opcode& a, const Opcode& b) noexcept {
    return a.src_start == b.src_start && a.src_end == b.src_end && a.dest_start == b.dest_start &&
           a.dest_end == b.dest_end && a.tag == b.tag;
}

std::vector<Opcode> editops_to_opcodes(std::span<const Editop> ops, uint64_t src_len, uint64_t dest_len) {
    std::vector<Opcode> blocks;
    uint64_t i = 0;
    uint64_t j = 0;
    std::size_t k = 0;
    while (k < ops.size()) {
        const Editop& r = ops[k];
        if (r.src_pos > i || r.dest_pos > j) {
            blocks.push_back(Opcode{std::string(kEqual), i, r.src_pos, j, r.dest_pos});
            i = r.src_pos;
            j = r.dest_pos;
        }
        const std::string& tag = r.tag;
        const bool step_src = tag == kReplace || tag == kDelete;
        const bool step_dest = tag == kReplace || tag == kInsert;
        const uint64_t i0 = i;
        const uint64_t j0 = j;
        const std::size_t run_start = k;
        while (k < ops.size() && ops[k].src_pos == i && ops[k].dest_pos == j && ops[k].tag == tag) {
            if (step_src) i = sat_add(i, 1);
            if (step_dest) j = sat_add(j, 1);
            ++k;
        }
        if (k == run_start) {
            // The record lies at or before both cursors without standing on them (a duplicate or a
            // record out of script order): the script has already passed it, so it adds nothing.
            ++k;
            continue;
        }
        if (!blocks.empty() && blocks.back().tag == tag && blocks.back().src_end == i0 &&
            blocks.back().dest_end == j0) {
            blocks.back().src_end = i;
            blocks.back().dest_end = j;
        } else {
            blocks.push_back(Opcode{tag, i0, i, j0, j});
        }
    }
    if (i < src_len || j < dest_len) blocks.push_back(Opcode{std::string(kEqual), i, src_len, j, dest_len});
    return blocks;
}

void push_opcode_block(std::vector<Opcode>& blocks, std::string_view tag, uint64_t src_start,
                       uint64_t src_end, uint64_t dest_start, uint64_t dest_end) {
    if (!blocks.empty() && blocks.back().tag == tag) {
        blocks.back().src_end = src_end;
        blocks.back().dest_end = dest_end;
        return;
    }
    blocks.push_back(Opcode{std::string(tag), src_start, src_end, dest_start, dest_end});
}

std::vector<Opcode> normalize_opcode_blocks(std::span<const Opcode> given, uint64_t src_len,
                                            uint64_t dest_len) {
    std::vector<Opcode> blocks;
    uint64_t i = 0;
    uint64_t j = 0;
    for (const Opcode& b : given) {
        if (b.src_start > i || b.dest_start > j) {
            const uint64_t g = std::min(wrapping_sub(b.dest_start, j), wrapping_sub(b.src_start, i));
            if (g > 0) {
                if (!blocks.empty() && blocks.back().tag == kEqual) {
                    blocks.back().src_end = sat_add(i, g);
                    blocks.back().dest_end = sat_add(j, g);
                } else {
                    blocks.push_back(Opcode{std::string(kEqual), i, sat_add(i, g), j, sat_add(j, g)});
                }
            }
        }
        push_opcode_block(blocks, b.tag, b.src_start, b.src_end, b.dest_start, b.dest_end);
        i = b.src_end;
        j = b.dest_end;
    }
    if (src_len > i || dest_len > j) {
        const uint64_t g = std::min(wrapping_sub(dest_len, j), wrapping_sub(src_len, i));
        if (g > 0) push_opcode_block(blocks, kEqual, i, sat_add(i, g), j, sat_add(j, g));
    }
    return blocks;
}

void append_opcode_expansion(std::vector<Editop>& out, const Opcode& block) {
    const uint64_t count = expansion_count(block);
    if (count == 0) return;
    const uint64_t limit =
        std::min<uint64_t>({kMaxListLength, out.max_size(), kMaxAllocationBytes / sizeof(Editop)});
    if (count > limit - out.size()) throw std::bad_alloc();
    // Many small blocks in a row must not pay for an exact-size reallocation each.
    if (out.capacity() - out.size() < count) {
        out.reserve(std::max<uint64_t>(out.size() + count, std::min<uint64_t>(limit, 2 * out.capacity())));
    }

    const bool is_replace = block.tag == kReplace;
    const bool is_delete = block.tag == kDelete;
    for (uint64_t k = 0; k < count; ++k) {
        if (is_replace) {
            // src_start + k stays below src_end; the destination side is not bounded by the count.
            out.push_back(Editop{block.tag, block.src_start + k, sat_add(block.dest_start, k)});
        } else if (is_delete) {
            out.push_back(Editop{block.tag, block.src_start + k, block.dest_start});
        } else {
            out.push_back(Editop{block.tag, block.src_start, block.dest_start + k});
        }
    }
}

std::vector<Editop> opcodes_to_editops(std::span<const Opcode> blocks) {
    std::vector<Editop> out;
    for (const Opcode& block : blocks) append_opcode_expansion(out, block);
    return out;
}

std::vector<MatchingBlock> editops_to_matching_blocks(std::span<const Editop> ops, uint64_t src_len,
                                                      uint64_t dest_len) {
    std::vector<MatchingBlock> out;
    uint64_t i = 0;
    uint64_t j = 0;
    for (const Editop& r : ops) {
        if (r.src_pos > i && r.dest_pos > j) {
            out.push_back(MatchingBlock{i, j, std::min(r.src_pos - i, r.dest_pos - j)});
        }
        if (r.tag == kDelete) {
            i = sat_add(r.src_pos, 1);
        } else if (r.tag == kInsert) {
            j = sat_add(r.dest_pos, 1);
        } else if (r.tag == kReplace) {
            i = sat_add(r.src_pos, 1);
            j = sat_add(r.dest_pos, 1);
        }
    }
    if (src_len > i && dest_len > j) out.push_back(MatchingBlock{i, j, std::min(src_len - i, dest_len - j)});
    out.push_back(MatchingBlock{src_len, dest_len, 0});
    return out;
}

std::vector<MatchingBlock> opcodes_to_matching_blocks(std::span<const Opcode> blocks, uint64_t src_len,
                                                      uint64_t dest_len) {
    std::vector<MatchingBlock> out;
    for (const Opcode& b : blocks) {
        if (b.tag != kEqual) continue;
        // Unsigned differences: a reversed side wraps to a huge value and loses the minimum.
        const uint64_t size = std::min(wrapping_sub(b.src_end, b.src_start), wrapping_sub(b.dest_end, b.dest_start));
        if (size > 0) out.push_back(MatchingBlock{b.src_start, b.dest_start, size});
    }
    out.push_back(MatchingBlock{src_len, dest_len, 0});
    return out;
}

Editops invert_editops(const Editops& script) {
    Editops out;
    out.src_len = script.dest_len;
    out.dest_len = script.src_len;
    out.ops.reserve(script.ops.size());
    for (const Editop& r : script.ops) out.ops.push_back(Editop{swapped_tag(r.tag), r.dest_pos, r.src_pos});
    return out;
}

Opcodes invert_opcodes(const Opcodes& script) {
    Opcodes out;
    out.src_len = script.dest_len;
    out.dest_len = script.src_len;
    out.ops.reserve(script.ops.size());
    for (const Opcode& b : script.ops) {
        out.ops.push_back(Opcode{swapped_tag(b.tag), b.dest_start, b.dest_end, b.src_start, b.src_end});
    }
    return out;
}

std::vector<Editop> remove_subsequence(std::span<const Editop> ops, std::span<const Editop> other) {
    // Removing the first remaining equal record, one query after another, removes the equal records
    // in ascending position order: so each group of equal records only needs a cursor, and the
    // whole removal runs in O((n + m) log n) instead of a search and a shift per query.
    auto key = [](const Editop& e) { return std::tie(e.tag, e.src_pos, e.dest_pos); };
    std::vector<std::size_t> order(ops.size());
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::make_tuple(key(ops[a]), a) < std::make_tuple(key(ops[b]), b);
    });
    std::vector<std::size_t> next_in_group(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) next_in_group[n] = n;
    std::vector<bool> removed(ops.size(), false);

    for (const Editop& o : other) {
        const auto group = std::lower_bound(order.begin(), order.end(), o, [&](std::size_t a, const Editop& v) {
            return key(ops[a]) < key(v);
        });
        if (group == order.end() || !same_editop(ops[*group], o)) continue;
        const std::size_t g = static_cast<std::size_t>(group - order.begin());
        std::size_t& cursor = next_in_group[g];
        if (cursor == order.size() || !same_editop(ops[order[cursor]], o)) continue;
        removed[order[cursor]] = true;
        ++cursor;
    }

    std::vector<Editop> out;
    out.reserve(ops.size());
    for (std::size_t n = 0; n < ops.size(); ++n) {
        if (!removed[n]) out.push_back(ops[n]);
    }
    return out;
}

}  // namespace velkarin
