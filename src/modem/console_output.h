#pragma once
// The door console's output: every text the caller reads is also shown to the sysop; the text
// for the modem alone; and the millisecond delay for every pause, during which the caller's
// carrier is watched.

#include <cstdint>
#include <functional>

#include "text/text.h"

namespace tarvance {

struct Visit;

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
/// Two BEL characters to the caller, 200 ms apart.
void beep_caller(Visit& v);
/// Waits `ms` on the monotonic clock; ends the visit (carrier lost) when the caller leaves the
/// call while on the line.
void delay_ms(Visit& v, uint16_t ms);
/// Sleeps as delay_ms does until `end_us` on the loop's clock, or until `ready` (looked at
/// before the sleep and after every wake) holds.
void sleep_until(Visit& v, int64_t end_us, const std::function<bool()>& ready = {});
/// For a wait of the door's own outside the console (a way of sending a code, on a modem of its
/// own): ends the visit when the caller has left, as every pause does, or the sysop has
/// pressed Alt-X; other keys of the sysop's are passed over, and the caller's wait.
void watch_caller(Visit& v);

}  // namespace tarvance
