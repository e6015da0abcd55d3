// Implementation details: the stack grows downward, so the frames of routines that have
// returned lie below the current one until later calls reuse them. secret_wipe_stack is never
// inlined, so its own frame, one large zeroed array, lies directly below its caller's and covers
// them. run_wiping_stack runs the work through a routine that is never inlined either, so that
// everything the work keeps in its frames lies below run_wiping_stack's own frame, where the
// wipe reaches; an ending of the program that unwinds through it is caught, wiped after, and
// sent on.

#include "host/secret_wipe.h"

namespace tarvance {

namespace {

[[gnu::noinline]] void run_below(const std::function<void()>& work) { work(); }

}  // namespace

[[gnu::noinline]] void secret_wipe_stack() {
  unsigned char below[kStackWipeBytes];
  explicit_bzero(below, sizeof below);
}

void run_wiping_stack(const std::function<void()>& work) {
  try {
    run_below(work);
  } catch (...) {
    secret_wipe_stack();
    throw;
  }
  secret_wipe_stack();
}

}  // namespace tarvance
