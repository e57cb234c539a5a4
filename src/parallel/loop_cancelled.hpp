// Whether the pool loop that runs the calling code has been cancelled.
#pragma once

#include <tbb/task_group.h>

namespace velkarin::parallel {

// True inside a block of a pool loop (`for_ranges`, `for_parts`, nested ones too) once that loop or
// one that encloses it is cancelled: a stop request or an exception on another thread. The pool's
// workers cannot run the caller's stop check, so a long block polls this between runs of its work
// and gives up; the loop's caller then sees the exception, and the block's partial result is never
// read. Outside a pool loop, false.
inline bool loop_cancelled() noexcept { return tbb::is_current_task_group_canceling(); }

}  // namespace velkarin::parallel
