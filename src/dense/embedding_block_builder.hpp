// An index's embeddings written row by row straight to their place in its large-page block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "dense/dense_rows.hpp"

namespace velkarin {

// Where one row's elements go: its place in the block while they fit the row length. Elements
// past it are only counted: such a row is refused, and its length is all that is reported of it.
class BlockRowWriter {
public:
    BlockRowWriter(float* to, size_t room) noexcept : to_(to), room_(room) {}

    void push_back(float value) noexcept {
        if (length_ < room_) to_[length_] = value;
        ++length_;
    }
    // The place of the next `count` elements, or null when they do not all fit (they are counted).
    float* extend(size_t count) noexcept {
        float* at = length_ <= room_ && count <= room_ - length_ ? to_ + length_ : nullptr;
        length_ += count;
        return at;
    }
    size_t length() const noexcept { return length_; }

private:
    float* to_;
    size_t room_;
    size_t length_ = 0;
};

// The first row whose length differs from the first row's.
struct RaggedRow {
    uint64_t row;
    uint64_t length;
};

// Makes the block of an index over `expected_rows` documents as its rows arrive, each copied once.
// Rows of another count or length are still taken in (their elements counted, not kept), so that
// the caller can read every row, raise the errors reading finds in row order, and only then report
// the shape: how many rows came and the first ragged one.
class EmbeddingBlockBuilder {
public:
    explicit EmbeddingBlockBuilder(uint64_t expected_rows) noexcept : expected_rows_(expected_rows) {}

    bool started() const noexcept { return started_; }

    // Fixes the row length and makes room for the expected rows. When that room cannot be had, the
    // rows are only counted and `take_block` raises std::bad_alloc: a wrong-shaped argument whose
    // first row is long must still get its shape error, not a failure to make room for rows it
    // does not have.
    void start(uint64_t dim) {
        started_ = true;
        dim_ = dim;
        uint64_t size = 0;
        if (__builtin_mul_overflow(expected_rows_, dim, &size)) {
            room_refused_ = true;
            return;
        }
        try {
            values_ = LargePageFloats(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            room_refused_ = true;
        }
    }

    // Rows of one length whose count is not the expected one: only counted, since the count error
    // is all that will be reported of them, and no room is made for them.
    void count_uniform_rows(uint64_t count, uint64_t dim) noexcept {
        started_ = true;
        dim_ = dim;
        rows_ = count;
        room_refused_ = true;
    }

    // The first row, read before the row length was known: starts the block and copies it in.
    void add_first_row(std::span<const float> row) {
        start(row.size());
        BlockRowWriter place = next_row();
        if (float* to = place.extend(row.size())) std::copy(row.begin(), row.end(), to);
        finish_row(place);
    }

    // The place of the next row (after `start`); rows past the expected ones are only counted.
    BlockRowWriter next_row() noexcept {
        if (room_refused_ || rows_ >= expected_rows_) return {nullptr, 0};
        return {values_.data() + rows_ * dim_, static_cast<size_t>(dim_)};
    }

    void finish_row(const BlockRowWriter& row) noexcept {
        if (!ragged_ && row.length() != dim_) ragged_ = RaggedRow{rows_, row.length()};
        ++rows_;
    }

    uint64_t rows() const noexcept { return rows_; }
    // The first row's length; 0 without rows.
    uint64_t dim() const noexcept { return dim_; }
    const std::optional<RaggedRow>& first_ragged_row() const noexcept { return ragged_; }

    // The block, once the caller has found `expected_rows` rows of one length.
    EmbeddingBlock take_block() && {
        if (room_refused_) throw std::bad_alloc();
        EmbeddingBlock block;
        block.values = std::move(values_);
        block.rows = rows_;
        block.dim = dim_;
        return block;
    }

private:
    uint64_t expected_rows_;
    uint64_t rows_ = 0;
    uint64_t dim_ = 0;
    bool started_ = false;
    bool room_refused_ = false;
    std::optional<RaggedRow> ragged_;
    LargePageFloats values_;
};

}  // namespace velkarin
