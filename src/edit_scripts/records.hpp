// Plain records of edit scripts and alignments, shared by the kernels and the Python classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkarin {

// Tags are free text: the Python classes accept any string, and only the exact texts
// "replace", "delete", "insert" and "equal" carry a meaning in the conversions.
struct Editop {
    std::string tag;
    uint64_t src_pos = 0;
    uint64_t dest_pos = 0;
};

struct Opcode {
    std::string tag = "equal";
    uint64_t src_start = 0;
    uint64_t src_end = 0;
    uint64_t dest_start = 0;
    uint64_t dest_end = 0;
};

struct MatchingBlock {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t size = 0;
};

struct ScoreAlignment {
    double score = 0.0;
    uint64_t src_start = 0;
    uint64_t src_end = 0;
    uint64_t dest_start = 0;
    uint64_t dest_end = 0;
};

struct Editops {
    std::vector<Editop> ops;
    uint64_t src_len = 0;
    uint64_t dest_len = 0;
};

struct Opcodes {
    std::vector<Opcode> ops;
    uint64_t src_len = 0;
    uint64_t dest_len = 0;
};

}  // namespace velkarin
