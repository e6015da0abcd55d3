#pragma once
// The door console's keys: every key can come from either keyboard, the sysop's first. What the
// console shows and sends is in modem/console_output.h, the time limits in visit/timer.h.

#include <cstdint>

namespace tarvance {

struct Visit;

/// Milliseconds of one pass of a key read.
inline constexpr int64_t kKeyPassMs = 50;

/// One key, local keyboard first, upper-cased; 0 when there is none. Alt-X ends the program.
/// Each call is one pass of kKeyPassMs and reads the key waiting at its end. A loop that does
/// nothing in a pass without a key gives `due_us`, the moment its own next test can come out
/// differently (a time limit's timer_due_us, kForever for none): the call then sleeps through
/// the passes that would find no key until the first whose end sees a key or reaches `due_us`,
/// and returns there with what that pass reads, on the passes' grid from the call's start. The
/// default, 0, is a single pass.
uint8_t get_key(Visit& v, int64_t due_us = 0);
/// One local key: the character, and the scan code when the character is 0.
void read_local_key(Visit& v, uint8_t& character, uint8_t& scan_code);

}  // namespace tarvance
