// Implementation details: whole seconds are elapsed ticks / 18.2, computed as ticks * 10 / 182
// in integers so that 200 ticks give 10 and 201 give 11; a limit of N seconds therefore runs out
// at the first tick count N + 1 seconds' worth of ticks on, ceil((N + 1) * 182 / 10).

#include "visit/timer.h"

#include "host/clock.h"
#include "visit/visit.h"

namespace tarvance {

void start_timer(Visit& v, Timer& timer) { timer = v.pc.ticks(); }

uint32_t elapsed_ticks(Timer timer, uint32_t now) {
  return now >= timer ? now - timer : now + kTicksPerDay - timer;
}

bool timer_expired(Visit& v, Timer timer, uint16_t limit) {
  uint32_t seconds = elapsed_ticks(timer, v.pc.ticks()) * 10 / 182;
  return seconds > limit;
}

int64_t timer_due_us(Visit& v, Timer timer, uint16_t limit) {
  const uint32_t needed = ((limit + 1u) * 182 + 9) / 10;
  const uint32_t elapsed = elapsed_ticks(timer, v.pc.ticks());
  if (elapsed >= needed) return v.pc.loop.now_us();
  return v.pc.ticks_due_us(needed - elapsed);
}

}  // namespace tarvance
