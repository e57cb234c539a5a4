// The calling thread's wait for a pool loop's last blocks.
#include "parallel/loop_blocks.hpp"

#include <chrono>

#include "parallel/interruption.hpp"
#include "parallel/loop_cancelled.hpp"

namespace velkarin::parallel {
namespace {

// The wait wakes this often to pass an interruption point (which reads the clock and runs the check
// only once its own interval has passed).
constexpr std::chrono::milliseconds kWakeInterval{5};

// Before its first sleep the wait looks this long at the count, giving way to other threads between
// looks: the last blocks of a short loop end within it, sooner than a sleeper is woken (a wake-up
// costs some ten microseconds, a sixth of a pool extraction over a few thousand choices).
constexpr std::chrono::microseconds kLookBeforeSleep{200};

}  // namespace

void LoopBlocks::finish(size_t size) noexcept {
    if (finished_.fetch_add(size, std::memory_order_acq_rel) + size != count_) return;
    // Under the lock, so that a waiter between its look at the count and its sleep cannot miss it.
    const std::lock_guard lock(mutex_);
    all_finished_.notify_all();
}

void LoopBlocks::wait_for_others_if_caller() {
    if (std::this_thread::get_id() != caller_) return;
    if (started_.load(std::memory_order_relaxed) != count_) return;  // blocks left to take
    const auto done = [this] { return finished_.load(std::memory_order_acquire) == count_ || loop_cancelled(); };
    const auto look_until = std::chrono::steady_clock::now() + kLookBeforeSleep;
    while (!done() && std::chrono::steady_clock::now() < look_until) std::this_thread::yield();
    std::unique_lock lock(mutex_);
    while (!done()) {
        all_finished_.wait_for(lock, kWakeInterval);
        lock.unlock();
        interruption_point();
        lock.lock();
    }
}

}  // namespace velkarin::parallel
