// An index's embeddings written row by row straight to their place in its large-page block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "dense/dense_rows.hpp"
#include "dense/room_for_floats.hpp"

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

// The rows' count is not the corpus's.
struct RowCountMismatch {
    uint64_t rows;
    uint64_t expected;
};

// The first row whose length differs from the first row's (`dim`).
struct RaggedRow {
    uint64_t row;
    uint64_t length;
    uint64_t dim;
};

// Rows of the expected count and one length: all that is left is to take their block.
class ShapedEmbeddings {
public:
    // The block; std::bad_alloc when no room could be had for it. Taken only once every other
    // argument is known to be good, so that their errors come before the want of room.
    EmbeddingBlock take_block() && {
        if (room_refused_) throw std::bad_alloc();
        EmbeddingBlock block;
        block.values = std::move(values_);
        block.rows = rows_;
        block.dim = dim_;
        return block;
    }

private:
    friend class EmbeddingBlockBuilder;
    ShapedEmbeddings(LargePageFloats values, uint64_t rows, uint64_t dim, bool room_refused) noexcept
        : values_(std::move(values)), rows_(rows), dim_(dim), room_refused_(room_refused) {}

    LargePageFloats values_;
    uint64_t rows_;
    uint64_t dim_;
    bool room_refused_;
};

// What the rows came to, in the order it is reported: the count first, then the first ragged row.
using EmbeddingRowsOutcome = std::variant<RowCountMismatch, RaggedRow, ShapedEmbeddings>;

// Makes the block of an index over `expected_rows` documents as its rows arrive, each copied once.
// Rows of another count or length are still taken in (their elements counted, not kept), so that
// the caller can read every row, raise the errors reading finds in row order, and only then learn
// the shape from `finish`.
class EmbeddingBlockBuilder {
public:
    explicit EmbeddingBlockBuilder(uint64_t expected_rows) noexcept : expected_rows_(expected_rows) {}

    bool started() const noexcept { return started_; }

    // Fixes the row length and makes room for the expected rows. When that room cannot be had, the
    // rows are only counted and the shaped rows' `take_block` raises std::bad_alloc: a wrong-shaped
    // argument whose first row is long must still get its shape error, not a failure to make room
    // for rows it does not have.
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
            room_made_ = true;
        } catch (const std::bad_alloc&) {
            room_refused_ = true;
        }
    }

    // Rows of one length whose count is known before they are read (a buffer's). When it is the
    // expected count, starts the block and returns true: the caller writes each row through
    // `next_row`. Otherwise only counts them, since the count error is all that will be reported
    // of them, makes no room and returns false.
    bool start_uniform_rows(uint64_t count, uint64_t dim) {
        if (count == expected_rows_) {
            start(dim);
            return true;
        }
        started_ = true;
        dim_ = dim;
        rows_ = count;
        return false;
    }

    // The first row, read before the row length was known: starts the block and copies it in.
    void add_first_row(std::span<const float> row) {
        start(row.size());
        BlockRowWriter place = next_row();
        if (float* to = place.extend(row.size())) std::copy(row.begin(), row.end(), to);
        finish_row(place);
    }

    // A row that declares `length` elements (before they are read) is taken in unread when it has
    // no place in the block and could not be held in memory at all (`room_for_floats`): counted
    // with that length, as a buffer's row would be, instead of being read for as long as it lasts.
    // As the first row it gives the row length, and the block, which would hold it, is refused its
    // room. Returns whether it was.
    bool take_unholdable_row(uint64_t length) noexcept {
        if (has_place_for(length) || room_for_floats(length)) return false;
        if (!started_) {
            started_ = true;
            dim_ = length;
            room_refused_ = true;
        }
        note_row_length(length);
        return true;
    }

    // The place of the next row (after `start`); rows past the expected ones are only counted.
    BlockRowWriter next_row() noexcept {
        if (!room_made_ || rows_ >= expected_rows_) return {nullptr, 0};
        return {values_.data() + rows_ * dim_, static_cast<size_t>(dim_)};
    }

    void finish_row(const BlockRowWriter& row) noexcept { note_row_length(row.length()); }

    // The rows' shape errors, or the rows ready to become the block.
    EmbeddingRowsOutcome finish() && {
        if (rows_ != expected_rows_) return RowCountMismatch{rows_, expected_rows_};
        if (ragged_) return *ragged_;
        return ShapedEmbeddings(std::move(values_), rows_, dim_, room_refused_);
    }

private:
    // A row that fits its place needs no memory of its own.
    bool has_place_for(uint64_t length) const noexcept {
        return room_made_ && rows_ < expected_rows_ && length <= dim_;
    }

    void note_row_length(uint64_t length) noexcept {
        if (!ragged_ && length != dim_) ragged_ = RaggedRow{rows_, length, dim_};
        ++rows_;
    }

    uint64_t expected_rows_;
    uint64_t rows_ = 0;
    uint64_t dim_ = 0;
    bool started_ = false;
    // `values_` holds the room for the expected rows; only then are rows written.
    bool room_made_ = false;
    // The room was asked for (or a row of it could not be held) and could not be had.
    bool room_refused_ = false;
    std::optional<RaggedRow> ragged_;
    LargePageFloats values_;
};

}  // namespace velkarin
