// Scratch of one parallel loop, one value per thread that takes part in it.
#pragma once

#include <tbb/enumerable_thread_specific.h>

#include <utility>

namespace velkarin::parallel {

// One T per thread of the pool that asks for it, made by `make()` on that thread's first `local()`
// and reused by every later part the thread runs; all of them are freed with this object. A thread
// runs one part at a time (a nested pool loop waits in isolation, taking none of this loop's
// parts), so its value is never shared. Keep the object for the length of the loop (a `for_parts`
// or `for_ranges` call) and let it go after, on every path.
template <class T>
class PerWorker {
public:
    template <class Make>
    explicit PerWorker(Make make) : values_(std::move(make)) {}

    PerWorker(const PerWorker&) = delete;
    PerWorker& operator=(const PerWorker&) = delete;

    // The calling thread's value, made now if it has none yet.
    T& local() { return values_.local(); }

private:
    tbb::enumerable_thread_specific<T> values_;
};

}  // namespace velkarin::parallel
