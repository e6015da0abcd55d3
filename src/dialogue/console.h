#pragma once
// The door console: every text the caller reads is also shown to the sysop, and every key can
// come from either keyboard. Also the tick timer for every time limit and the millisecond
// delay for every pause.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// An unsigned copy of the BIOS tick count.
using Timer = uint32_t;

/// The text to the caller, then to the local screen; no line end.
void console_write(Visit& v, const Text& text);
/// The text and CR LF, cut to 255 characters together.
void console_write_line(Visit& v, const Text& text);
/// Text from outside the program (the caller's name or phone number as the host gave them):
/// the caller gets its bytes as they stand, and the local screen shows each as its glyph, so
/// that no control character in it beeps, backs up or reaches the sysop's terminal as itself.
void console_write_outside(Visit& v, const Text& text);
/// The text to the modem only; returns once it has left the transmit queue.
void modem_send(Visit& v, const Text& text);
/// One key, local keyboard first, upper-cased; 0 when there is none. Alt-X ends the program.
uint8_t get_key(Visit& v);
/// One local key: the character, and the scan code when the character is 0.
void read_local_key(Visit& v, uint8_t& character, uint8_t& scan_code);
/// Two BEL characters to the caller, 200 ms apart.
void beep_caller(Visit& v);
void start_timer(Visit& v, Timer& timer);
/// Whether more whole seconds than `limit` have passed since start_timer.
bool timer_expired(Visit& v, Timer timer, uint16_t limit);
/// Ticks elapsed since `timer` at tick count `now`, across midnight.
uint32_t elapsed_ticks(Timer timer, uint32_t now);
void delay_ms(Visit& v, uint16_t ms);

}  // namespace tarvance
