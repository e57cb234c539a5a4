// Long scans cut into runs, with an interruption point between two runs; loops of uneven steps
// counted into runs the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/interruption.hpp"

namespace velkarin::parallel {

// About this many word steps or table cells per run: tens of microseconds of work, so the clock is
// read rarely, and a run is far shorter than the interval within which a Ctrl-C is answered.
inline constexpr size_t kStepsPerRun = size_t{1} << 16;

// Elements per run of a scan whose elements cost `steps_per_element` steps each.
inline size_t elements_per_run(size_t steps_per_element) noexcept {
    return steps_per_element >= kStepsPerRun ? 1 : kStepsPerRun / (steps_per_element == 0 ? 1 : steps_per_element);
}

// The end of the run that starts at `begin` of a scan over [0, count):
//   for (size_t begin = 0, end; begin < count; begin = end) {
//       end = parallel::polled_run_end(begin, count, run);
//       for (size_t j = begin; j < end; ++j) ...
//   }
// Every run but the first starts with an interruption point, so a scan of one run (every short
// pair) never reads the clock, and the element loop itself stays as it was.
inline size_t polled_run_end(size_t begin, size_t count, size_t run) {
    if (begin != 0) interruption_point();
    return count - begin > run ? begin + run : count;
}

// The steps of a loop whose iterations cost unlike amounts, counted as they are done (each about a
// word step or a table cell, as above): an interruption point each time the count passes a
// multiple of kStepsPerRun, so that work shorter than one run (every short query) never reads the
// clock, and a long one reads it once a run, however its steps fall into iterations.
class PolledSteps {
public:
    void add(uint64_t steps) {
        const uint64_t before = done_;
        done_ += steps;
        if (before / kStepsPerRun != done_ / kStepsPerRun) [[unlikely]] interruption_point();
    }

private:
    uint64_t done_ = 0;
};

}  // namespace velkarin::parallel
