#pragma once
// The tick timer for every time limit of the visit: a copy of the BIOS tick count (18.2 ticks a
// second, wrapping at midnight) and the whole seconds since it was taken.

#include <cstdint>

namespace tarvance {

struct Visit;

/// An unsigned copy of the BIOS tick count.
using Timer = uint32_t;

void start_timer(Visit& v, Timer& timer);
/// Whether more whole seconds than `limit` have passed since start_timer.
bool timer_expired(Visit& v, Timer timer, uint16_t limit);
/// The first moment (the loop's microseconds) at which timer_expired(timer, limit) holds; now
/// when it already does. A loop that sleeps until then tests its limit when it first can end.
int64_t timer_due_us(Visit& v, Timer timer, uint16_t limit);
/// Ticks elapsed since `timer` at tick count `now`, across midnight.
uint32_t elapsed_ticks(Timer timer, uint32_t now);

}  // namespace tarvance
