#pragma once
// The program: one caller's visit from start-up to its ending.

#include "pc/pc.h"
#include "visit/settings.h"

namespace tarvance {

/// Runs one visit on `pc` with `settings` as the settings before the command line is read, and
/// returns the exit code once the exit procedures have run.
int run_tarvance(Pc& pc, const Settings& settings);

/// The main sequence: start-up, the door file, the introduction, the line drop and the
/// callback loop.
struct Visit;
void main_sequence(Visit& v);

}  // namespace tarvance
