#pragma once
// The end of the program: terminate_visit, which performs each ending of visit/endings.h (what
// it shows, pauses and drops), and the exit handler that runs once at every end of the
// program.

#include "visit/endings.h"

namespace tarvance {

struct Visit;

/// Registers exit_handler at the head of the exit-procedure chain, saving the one before.
void install_exit_handler(Visit& v);
/// Removes the serial driver, restores the previous exit procedure, merges the log.
void exit_handler(Visit& v);

}  // namespace tarvance
