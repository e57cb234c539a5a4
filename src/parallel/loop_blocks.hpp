// The blocks of one pool loop, counted as they start and finish, so that the thread that runs the
// loop can wait for the others' last blocks while still answering its caller's stop requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace velkarin::parallel {

// The pool's own wait runs none of our code: a calling thread left with no block to take would see
// a stop request only once the workers' last blocks were done, and a long loop's blocks may each
// take tens of milliseconds. So the calling thread, once every block has started, waits here
// instead, passing interruption points; a stop it throws cancels the loop, whose running blocks
// give up at their next look at `loop_cancelled`.
class LoopBlocks {
public:
    explicit LoopBlocks(size_t count) noexcept : count_(count), caller_(std::this_thread::get_id()) {}
    LoopBlocks(const LoopBlocks&) = delete;
    LoopBlocks& operator=(const LoopBlocks&) = delete;

    // A block of `size` indices under way for the lifetime of the object, finished even when it throws.
    class Running {
    public:
        Running(LoopBlocks& blocks, size_t size) noexcept : blocks_(blocks), size_(size) {
            blocks_.started_.fetch_add(size_, std::memory_order_relaxed);
        }
        ~Running() { blocks_.finish(size_); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        LoopBlocks& blocks_;
        const size_t size_;
    };

    // On the thread that runs the loop, once it has no block left to take: returns when every block
    // has finished or the loop is cancelled, and throws Interrupted when a stop request comes first.
    // Elsewhere, at once.
    void wait_for_others_if_caller();

private:
    void finish(size_t size) noexcept;

    const size_t count_;
    const std::thread::id caller_;
    std::atomic<size_t> started_{0};
    std::atomic<size_t> finished_{0};
    std::mutex mutex_;
    std::condition_variable all_finished_;
};

}  // namespace velkarin::parallel
