// Implementation details: whole seconds are elapsed ticks / 18.2, computed as ticks * 10 / 182
// in integers so that 200 ticks give 10 and 201 give 11.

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

}  // namespace tarvance
