// The count of pool loops under way, and the process's exit held until it falls to zero.
#include "parallel/loops_in_flight.hpp"

#include <tbb/cache_aligned_allocator.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

namespace velkarin::parallel {
namespace {

// The loops under way on every thread, and on this one. The exit hook only needs to see the count
// fall to zero after the loops' last accesses to the pool; every access keeps the default
// sequentially consistent ordering, which gives that and costs nothing next to a loop.
constinit std::atomic<int64_t> loops_under_way{0};
constinit thread_local int64_t loops_here = 0;

constinit std::atomic<void (*)()> loop_stopper{nullptr};

using Clock = std::chrono::steady_clock;

// A stopped loop leaves within one block and one interruption interval; a loop that has not left by
// then (on a machine too busy to run it) lets the exit go on regardless.
constexpr std::chrono::milliseconds kLongestWaitAtExit{5000};
constexpr std::chrono::milliseconds kWaitStep{1};

// `exit()` runs the C exit hooks and the destructors of static objects in the reverse order of
// their registration, so the objects of every library loaded before this hook was registered are
// destroyed after it returns: the pool's library registers its own when it is loaded, ahead of this
// module (its allocator library is loaded at the pool's first allocation, made before registering).
// A thread still inside a loop when they are destroyed meets a torn-down pool (an abort in the
// library: "pure virtual method called").
void hold_exit_until_no_loop_runs() {
    if (void (*stop)() = loop_stopper.load()) stop();
    const Clock::time_point deadline = Clock::now() + kLongestWaitAtExit;
    while (loops_under_way.load() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(kWaitStep);
}

}  // namespace

LoopInFlight::LoopInFlight() noexcept {
    ++loops_here;
    loops_under_way.fetch_add(1);
}

LoopInFlight::~LoopInFlight() {
    loops_under_way.fetch_sub(1);
    --loops_here;
}

void forget_loops_of_this_thread() noexcept {
    loops_under_way.fetch_sub(loops_here);
    loops_here = 0;
}

void forget_loops_of_other_threads() noexcept { loops_under_way.store(loops_here); }

void hold_process_exit_for_loops(void (*stop_loops)()) {
    loop_stopper.store(stop_loops);
    static const bool registered = [] {
        tbb::cache_aligned_allocator<char> allocator;
        allocator.deallocate(allocator.allocate(1), 1);
        return std::atexit(&hold_exit_until_no_loop_runs) == 0;
    }();
    if (!registered) throw std::bad_alloc();
}

}  // namespace velkarin::parallel
