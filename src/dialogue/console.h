#pragma once
// The door console's keys: every key can come from either keyboard, the sysop's first. What the
// console shows and sends is in modem/console_output.h, the time limits in visit/timer.h.

#include <cstdint>

namespace tarvance {

struct Visit;

/// One key, local keyboard first, upper-cased; 0 when there is none. Alt-X ends the program.
uint8_t get_key(Visit& v);
/// One local key: the character, and the scan code when the character is 0.
void read_local_key(Visit& v, uint8_t& character, uint8_t& scan_code);

}  // namespace tarvance
