#include "pc/pc.h"

#include <gtest/gtest.h>

namespace tarvance {
namespace {

// The simulated clock, with a wall clock that the test can set as a time sync or a change to
// daylight saving time sets it.
class SteppedClock : public Clock {
 public:
  int64_t now_us() const override { return sim.now_us(); }
  LocalTime local_time() const override {
    LocalTime t = sim.local_time();
    t.hour += hours_ahead;
    return t;
  }
  int wait(std::span<pollfd> fds, int64_t deadline_us) override {
    return sim.wait(fds, deadline_us);
  }

  SimClock sim{LocalTime{1992, 3, 7, 14, 0, 0, 0}};
  int hours_ahead = 0;
};

TEST(Pc, TheTickCountRunsOnTheMonotonicClockFromWhereTheTimeOfDaySetIt) {
  SteppedClock clock;
  PcConfig config;
  config.catch_signals = false;
  Pc pc(clock, config);
  const uint32_t at_two = bios_ticks(LocalTime{1992, 3, 7, 14, 0, 0, 0});
  EXPECT_EQ(pc.ticks(), at_two);
  EXPECT_EQ(pc.memory.read16(Memory::bios(0x6C)) |
                static_cast<uint32_t>(pc.memory.read16(Memory::bios(0x6E))) << 16,
            at_two);
  clock.sim.advance_us(1000000);
  clock.hours_ahead = 1;  // the wall clock steps an hour on: no time limit may see it
  EXPECT_EQ(pc.ticks(), at_two + 18);
  clock.sim.advance_us(10 * 3600 * 1000000LL);  // on past midnight
  EXPECT_EQ(pc.ticks(), bios_ticks(LocalTime{1992, 3, 8, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace tarvance
