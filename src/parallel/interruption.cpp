// The clock that spaces the caller's checks, and the check itself.
#include "parallel/interruption.hpp"

#include <atomic>
#include <chrono>

namespace velkarin::parallel {
namespace {

using Clock = std::chrono::steady_clock;

// A signal is answered within this interval plus the length of one block of work.
constexpr Clock::duration kPollInterval = std::chrono::milliseconds(50);

constinit std::atomic<StopCheck> installed_check{nullptr};

// Per thread: the pool's workers never run the check's body, and the caller's deadline is not
// pushed back by their blocks.
constinit thread_local Clock::time_point next_poll{};

}  // namespace

void install_stop_check(StopCheck check) noexcept { installed_check.store(check, std::memory_order_release); }

bool interruption_due() { return Clock::now() >= next_poll; }

void interruption_point() {
    const Clock::time_point now = Clock::now();
    if (now < next_poll) return;
    next_poll = now + kPollInterval;
    const StopCheck check = installed_check.load(std::memory_order_acquire);
    if (check != nullptr && check()) throw Interrupted{};
}

}  // namespace velkarin::parallel
