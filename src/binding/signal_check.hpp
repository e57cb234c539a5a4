// Long native work answers the interpreter's pending signals (Ctrl-C) while it runs.
#pragma once

namespace velkarin::py {

// Installs the interpreter's signal check as the stop check of every interruption point. The
// check runs only on threads the interpreter knows, taking the interpreter lock back for the moment
// of the check when the work has released it (released work stops instead once its interpreter is
// ending), and as it is on a thread that holds it; a raising handler leaves its exception set and
// stops the work.
void install_signal_check() noexcept;

}  // namespace velkarin::py
