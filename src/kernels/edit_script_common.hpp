// Pieces shared by the edit-script kernels: the scripts of empty middles, the leftovers of a
// backtracking, and bit-packed column storage whose size is checked before it is requested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "edit_scripts/records.hpp"

namespace velkarin::edit_script {

// With one middle empty the script is forced: insert all of B, or delete all of A, in order.
inline std::vector<Editop> empty_middle_script(uint64_t prefix, size_t len1, size_t len2) {
    std::vector<Editop> ops;
    if (len1 == 0) {
        ops.reserve(len2);
        for (uint64_t k = 0; k < len2; ++k) {
            ops.push_back(Editop{"insert", prefix, prefix + k});
        }
    } else {
        ops.reserve(len1);
        for (uint64_t k = 0; k < len1; ++k) {
            ops.push_back(Editop{"delete", prefix + k, prefix});
        }
    }
    return ops;
}

// The leftovers of a backtracking that reached the first row or column, from the end towards the
// start like the rest of the reversed list.
inline void append_leftovers(std::vector<Editop>& reversed_ops, uint64_t prefix, uint64_t q, uint64_t s) {
    for (; q > 0; --q) {
        reversed_ops.push_back(Editop{"delete", prefix + q - 1, prefix});
    }
    for (; s > 0; --s) {
        reversed_ops.push_back(Editop{"insert", prefix, prefix + s - 1});
    }
}

inline size_t words_for_bits(size_t bits) {
    return bits / 64 + (bits % 64 != 0 ? 1 : 0);
}

// Bit vectors of one length stored column after column: `vectors_per_column` vectors of
// `words` words each. The product of two input lengths can exceed what any address space
// holds; such a request is refused as an allocation failure instead of wrapping around into a
// small buffer that the passes would then overrun.
class ColumnStore {
public:
    ColumnStore(size_t columns, size_t vectors_per_column, size_t words)
        : stride_(checked_product(vectors_per_column, words)), words_(words) {
        // Not zeroed: the forward pass writes every word of a column before anything reads it,
        // and zeroing a large store would be a pass of its own, with no interruption point in it.
        data_ = std::make_unique_for_overwrite<uint64_t[]>(checked_product(columns, stride_));
    }

    uint64_t* vector(size_t column, size_t which) { return data_.get() + column * stride_ + which * words_; }
    const uint64_t* vector(size_t column, size_t which) const {
        return data_.get() + column * stride_ + which * words_;
    }

    static bool bit(const uint64_t* vec, uint64_t pos) { return (vec[pos / 64] >> (pos % 64)) & 1u; }

private:
    static size_t checked_product(size_t a, size_t b) {
        const size_t limit = std::vector<uint64_t>().max_size();
        if (b != 0 && a > limit / b) {
            throw std::bad_alloc();
        }
        return a * b;
    }

    std::unique_ptr<uint64_t[]> data_;
    size_t stride_;
    size_t words_;
};

}  // namespace velkarin::edit_script
