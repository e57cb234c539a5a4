// Points where long native work asks its caller whether to go on, and the exception that stops it.
#pragma once

#include <cstdint>

namespace velkarin::parallel {

// Thrown once the caller's check has asked to stop; the reason (a Python exception, for the
// interpreter's caller) is already recorded on the caller's side.
struct Interrupted {};

// Asks whether the work running on this thread must stop. Answers false on threads that cannot
// receive the caller's request (the pool's workers); may run the caller's own code on the others.
using StopCheck = bool (*)();

// The check every interruption point runs; installed once, before any work starts.
void install_stop_check(StopCheck check) noexcept;

// Runs the installed check if at least kPollInterval has passed on this thread since it last ran,
// and throws Interrupted when it asks to stop. Cheap enough for every block of parallel work and
// every few thousand elements of a single-thread loop.
void interruption_point();

// Whether the next interruption point on this thread will run the check: a caller whose data the
// check's code could change (a signal handler run by the interpreter) secures it first.
bool interruption_due();

// An interruption point on every index of a loop that is a multiple of `stride`, a power of two: a
// single-thread loop's elements are too short to read the clock for each.
inline void interruption_point_every(uint64_t index, uint64_t stride) {
    if ((index & (stride - 1)) == 0) interruption_point();
}

}  // namespace velkarin::parallel
