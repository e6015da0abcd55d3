#pragma once
// Every ending of a visit: the numbered reasons with what each shows, pauses and drops, and the
// exit handler that runs once at every end of the program.

#include <cstdint>
#include <vector>

namespace tarvance {

struct Settings;
struct Visit;

/// The caller's carrier was lost while the caller was on the line. Hayes modems report a lost
/// carrier as result code 3 (NO CARRIER), and the number was free.
inline constexpr uint8_t kReasonCarrierLost = 3;

/// Performs the reason's action, pauses 1500 ms (unless the reason ends sooner) and ends the
/// program with exit code 0.
[[noreturn]] void terminate_visit(Visit& v, uint8_t reason);
/// The message slots that the ending of `reason` says to the caller, in the order it says them
/// (reason 5 ends with slot 3 when the line is dropped after an upgrade, with slot 7 when not).
std::vector<int> slots_said_at(uint8_t reason, const Settings& s);
/// Registers exit_handler at the head of the exit-procedure chain, saving the one before.
void install_exit_handler(Visit& v);
/// Removes the serial driver, restores the previous exit procedure, merges the log.
void exit_handler(Visit& v);

}  // namespace tarvance
