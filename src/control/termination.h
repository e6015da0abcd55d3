#pragma once
// The end of the program: terminate_visit, which performs each ending of visit/endings.h (what
// it shows, pauses and drops), and the exit handler that runs once at every end of the
// program.

#include <string>

#include "visit/endings.h"

namespace tarvance {

struct Visit;

/// Registers exit_handler at the head of the exit-procedure chain, saving the one before.
void install_exit_handler(Visit& v);
/// Removes the serial driver, restores the previous exit procedure, merges the log.
void exit_handler(Visit& v);
/// The one line that names how the program ended, for the host's log: the ending the visit
/// chose (with its reason), the signal or the run-time failure that ended it, and the exit
/// code. It names nothing of the caller's.
std::string ending_line(const Visit& v, int exit_code);

}  // namespace tarvance
