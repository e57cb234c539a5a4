// Postings lists in a few bytes a posting: per term, its (document, term frequency) pairs in
// ascending document order, each written as two LEB128 numbers (the gap from the term's previous
// document, counted from 0 for the first, then the frequency). Every 128 postings begin a block
// whose byte offset and last document are kept, so that a cursor can jump over whole blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bm25/leb128.hpp"

namespace velkarin {

class CompactPostings {
public:
    static constexpr uint64_t kPerBlock = 128;

    // Appends the next term's postings; `docs` ascending, one frequency each.
    void append_term(std::span<const uint32_t> docs, std::span<const uint32_t> frequencies);
    // Gives back the room reserved while appending.
    void shrink_to_fit();

    uint64_t term_count() const noexcept { return first_posting_.size() - 1; }
    // The number of documents that hold `term`.
    uint64_t document_frequency(uint32_t term) const noexcept {
        return first_posting_[term + 1] - first_posting_[term];
    }
    // Blocks of `term`: [first_block(term), first_block(term + 1)).
    uint64_t first_block(uint32_t term) const noexcept { return first_block_[term]; }
    uint32_t block_last_doc(uint64_t block) const noexcept { return block_last_doc_[block]; }
    uint64_t block_count() const noexcept { return block_last_doc_.size(); }
    uint64_t byte_size() const noexcept { return bytes_.size(); }

    // The first block of `term` that can hold a document at or after `doc` (first_block(term + 1)
    // when none can).
    uint64_t block_reaching(uint32_t term, uint64_t doc) const noexcept {
        return block_reaching_in(first_block_[term], first_block_[term + 1], doc);
    }
    // Calls visit(doc, frequency) for each posting of `block` (a block of `term`) in order.
    template <class Visit>
    void decode_block(uint32_t term, uint64_t block, Visit visit) const noexcept {
        const uint64_t before = (block - first_block_[term]) * kPerBlock;
        const uint64_t count = std::min(kPerBlock, document_frequency(term) - before);
        // A term's first gap counts from 0; later blocks continue from the block before.
        uint32_t doc = block == first_block_[term] ? 0 : block_last_doc_[block - 1];
        const uint8_t* at = bytes_.data() + block_offset_[block];
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t frequency = 0;
            read_posting(at, doc, frequency);
            visit(doc, frequency);
        }
    }

    // Reads the posting at `at` (its gap added to `doc`) and moves `at` past it. Inlined wherever
    // it is read, its rare long numbers read by a call that takes no address: a call that did
    // would keep a reader's locals in memory.
    [[gnu::always_inline]] static void read_posting(const uint8_t*& at, uint32_t& doc, uint32_t& frequency) noexcept {
        // Most postings of the long lists are a one-byte gap and a one-byte frequency. Reading
        // at[1] is safe either way: it is the frequency's first byte or the gap's second.
        if ((at[0] | at[1]) < 0x80) [[likely]] {
            doc += at[0];
            frequency = at[1];
            at += 2;
        } else {
            const LongPosting posting = read_long_posting(at);
            doc += posting.gap;
            frequency = posting.frequency;
            at = posting.next;
        }
    }

private:
    friend class PostingCursor;
    struct LongPosting {
        uint32_t gap;
        uint32_t frequency;
        const uint8_t* next;
    };
    [[gnu::noinline]] static LongPosting read_long_posting(const uint8_t* at) noexcept {
        const uint32_t gap = read_leb128(at);
        const uint32_t frequency = read_leb128(at);
        return {gap, frequency, at};
    }

    // The first of blocks [from, end) whose last document is at least `doc` (end when none is).
    uint64_t block_reaching_in(uint64_t from, uint64_t end, uint64_t doc) const noexcept {
        const auto lasts = block_last_doc_.begin();
        return static_cast<uint64_t>(std::lower_bound(lasts + static_cast<std::ptrdiff_t>(from),
                                                      lasts + static_cast<std::ptrdiff_t>(end), doc,
                                                      [](uint32_t last, uint64_t wanted) { return last < wanted; }) -
                                     lasts);
    }

    std::vector<uint64_t> first_posting_{0};  // per term, and one past the last
    std::vector<uint64_t> first_block_{0};
    std::vector<uint64_t> block_offset_;  // per block: where its first posting's bytes start
    std::vector<uint32_t> block_last_doc_;
    std::vector<uint8_t> bytes_;
};

// Reads one term's postings forward. Not at the end, it stands on a posting: doc() and tf().
class PostingCursor {
public:
    PostingCursor(const CompactPostings& postings, uint32_t term) noexcept
        : postings_(&postings),
          remaining_(postings.document_frequency(term)),
          block_(postings.first_block_[term]),
          first_block_(postings.first_block_[term]),
          block_end_(postings.first_block_[term + 1]) {
        if (remaining_ > 0) {
            position_ = postings.bytes_.data() + postings.block_offset_[block_];
            decode(0);
        }
    }

    bool at_end() const noexcept { return remaining_ == 0; }
    // Asks the processor to fetch the bytes of the next postings ahead of their reading (a hint:
    // addresses past the postings are never read, so they are made as integers).
    void prefetch() const noexcept {
        if (at_end()) return;
        const auto at = reinterpret_cast<uintptr_t>(position_);
        for (uintptr_t line = 0; line < 4; ++line) __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * line));
    }
    uint32_t doc() const noexcept { return doc_; }
    uint32_t tf() const noexcept { return tf_; }
    // Postings from the current one to the term's end.
    uint64_t remaining() const noexcept { return remaining_; }

    void next() noexcept {
        --remaining_;
        if (remaining_ == 0) return;
        ++in_block_;
        if (in_block_ == CompactPostings::kPerBlock) {
            in_block_ = 0;
            ++block_;
        }
        decode(doc_);
    }

    // Calls visit(doc, tf) for each posting from the current one on whose document is below `end`,
    // and stops on the first that is not (or at the end). A block that ends below `end` is read
    // without a test per posting. The cursor's state is held in locals meanwhile: a visit that
    // stores to memory (a sum) would otherwise make the compiler write it back and read it again
    // after every posting.
    template <class Visit>
    void read_before(uint64_t end, Visit visit) noexcept {
        const uint8_t* at = position_;
        uint64_t remaining = remaining_;
        uint64_t block = block_;
        uint64_t in_block = in_block_;
        uint32_t doc = doc_;
        uint32_t tf = tf_;
        while (remaining > 0 && doc < end) {
            if (postings_->block_last_doc_[block] >= end) {
                // The block holds the first posting at or past `end`: read up to it.
                do {
                    visit(doc, tf);
                    --remaining;
                    ++in_block;
                    CompactPostings::read_posting(at, doc, tf);
                } while (doc < end);
                break;
            }
            const uint64_t left_in_block = std::min(CompactPostings::kPerBlock - in_block, remaining);
            visit(doc, tf);
            for (uint64_t i = 1; i < left_in_block; ++i) {
                CompactPostings::read_posting(at, doc, tf);
                visit(doc, tf);
            }
            remaining -= left_in_block;
            if (remaining == 0) break;
            ++block;
            in_block = 0;
            // The next block's bytes follow, its first gap counted from this block's last document.
            CompactPostings::read_posting(at, doc, tf);
        }
        position_ = at;
        remaining_ = remaining;
        block_ = block;
        in_block_ = in_block;
        doc_ = doc;
        tf_ = tf;
    }

    // Moves to the first posting whose document is at least `target` (never backwards).
    void seek(uint64_t target) noexcept {
        if (at_end() || doc_ >= target) return;
        // Most seeks of a walk land in the current block or the next: a search only beyond them.
        uint64_t block = block_;
        if (postings_->block_last_doc_[block] < target) {
            ++block;
            if (block < block_end_ && postings_->block_last_doc_[block] < target) {
                block = postings_->block_reaching_in(block + 1, block_end_, target);
            }
        }
        if (block == block_end_) {
            remaining_ = 0;
            return;
        }
        if (block != block_) {
            // The last block of a term may be short, so count what remains from the term's end.
            const uint64_t passed = (block - first_block_) * CompactPostings::kPerBlock;
            const uint64_t total = passed_before_block() + in_block_ + remaining_;
            remaining_ = total - passed;
            block_ = block;
            in_block_ = 0;
            position_ = postings_->bytes_.data() + postings_->block_offset_[block];
            decode(postings_->block_last_doc_[block - 1]);
        }
        while (doc_ < target) next();
    }

private:
    uint64_t passed_before_block() const noexcept { return (block_ - first_block_) * CompactPostings::kPerBlock; }

    void decode(uint32_t previous_doc) noexcept {
        doc_ = previous_doc;
        CompactPostings::read_posting(position_, doc_, tf_);
    }

    const CompactPostings* postings_;
    const uint8_t* position_ = nullptr;
    uint64_t remaining_;  // postings from the current one to the term's end
    uint64_t block_;
    uint64_t first_block_;
    uint64_t block_end_;
    uint64_t in_block_ = 0;
    uint32_t doc_ = 0;
    uint32_t tf_ = 0;
};

}  // namespace velkarin
