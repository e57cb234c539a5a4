// Parallel loops over index ranges that a caller's stop request can cancel between blocks.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task.h>
#include <tbb/task_arena.h>

#include <cstddef>

#include "parallel/interruption.hpp"
#include "parallel/loop_blocks.hpp"
#include "parallel/loops_in_flight.hpp"

namespace velkarin::parallel {

// Runs body(begin, end) over [0, count) in blocks of at most `grain` indices, on the pool and the
// calling thread. After each block the thread that ran it passes an interruption point: on the
// calling thread that may throw Interrupted, which cancels the blocks not yet started (the running
// ones finish theirs) and reaches the caller once every worker has let go of the caller's data.
// The same happens to any other exception a block throws.
//
// The calling thread waits in isolation, taking only blocks of this loop: were it to take part in
// another caller's work, its checks could wait for an interpreter lock that caller holds while
// waiting for its own blocks.
//
// `grain` bounds a block's length; it should keep one block well under a tenth of a second, since the
// workers see a request only between blocks (or where a block polls `loop_cancelled`). The calling
// thread, once no block is left to take, waits for the others' passing interruption points. The
// split depends on count and grain alone.
//
// The loop counts as under way until it returns, so that the process's exit waits for it before
// the pool's library is torn down (binding/interpreter_exit.cpp).
template <class Body>
void for_ranges(size_t count, size_t grain, const Body& body) {
    const LoopInFlight in_flight;
    LoopBlocks blocks(count);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, count, grain == 0 ? 1 : grain),
            [&](const tbb::blocked_range<size_t>& block) {
                {
                    const LoopBlocks::Running running(blocks, block.size());
                    body(block.begin(), block.end());
                }
                interruption_point();
                blocks.wait_for_others_if_caller();
            },
            tbb::simple_partitioner());
    });
}

// For a thread that stops for good inside a block of a pool loop (its interpreter ended it while it
// waited for its lock): cancels the blocks of that loop not yet started, so that the other threads
// finish only the blocks they run and then leave the caller's data alone, instead of working
// through the rest of the loop while the process ends around them. Nothing outside a pool loop.
inline void cancel_enclosing_loop() noexcept {
    if (tbb::task_group_context* loop = tbb::task::current_context()) loop->cancel_group_execution();
}

}  // namespace velkarin::parallel
