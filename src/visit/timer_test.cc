#include "visit/timer.h"

#include <gtest/gtest.h>

#include <random>

#include "harness.h"
#include "host/clock.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

// The first microsecond of local time at which the BIOS count reads `tick`.
int64_t us_of_tick(int64_t tick) {
  return (tick * 86400LL * 1000000 + kTicksPerDay - 1) / kTicksPerDay;
}

TEST(Timer, ElapsedTicksAcrossMidnight) {
  struct Case {
    uint32_t timer, now, elapsed;
  };
  const Case cases[] = {
      {100, 300, 200},
      {kTicksPerDay - 40, 150, 190},
      {kTicksPerDay - 1, 0, 1},
      {5, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elapsed_ticks(c.timer, c.now), c.elapsed);
}

// A visit whose clock starts on a given tick of the day, so timers can be read at exact ticks.
class TimerAtTick : public ::testing::Test {
 protected:
  static SimPcOptions starting_at_tick(int64_t tick) {
    SimPcOptions o;
    int64_t us = us_of_tick(tick);
    o.start = LocalTime{1999,
                        12,
                        31,
                        static_cast<int>(us / 3600000000LL),
                        static_cast<int>(us / 60000000 % 60),
                        static_cast<int>(us / 1000000 % 60),
                        static_cast<int>(us % 1000000)};
    return o;
  }
};

TEST_F(TimerAtTick, LimitOfTenExpiresAt201Ticks) {
  SimPc sim(starting_at_tick(1000));
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    Timer t;
    start_timer(v, t);
    EXPECT_EQ(t, 1000u);
    sim.clock.advance_us(us_of_tick(1200) - us_of_tick(1000));
    EXPECT_EQ(v.pc.ticks(), 1200u);
    EXPECT_FALSE(timer_expired(v, t, 10));
    sim.clock.advance_us(us_of_tick(1201) - us_of_tick(1200));
    EXPECT_EQ(v.pc.ticks(), 1201u);
    EXPECT_TRUE(timer_expired(v, t, 10));
  });
}

TEST_F(TimerAtTick, TimerStartedBeforeMidnight) {
  SimPc sim(starting_at_tick(kTicksPerDay - 40));
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    Timer t;
    start_timer(v, t);
    EXPECT_EQ(t, kTicksPerDay - 40);
    // Forward to tick 150 of the next day.
    sim.clock.advance_us(24LL * 3600 * 1000000 - us_of_tick(kTicksPerDay - 40) + us_of_tick(150));
    EXPECT_EQ(v.pc.ticks(), 150u);
    EXPECT_FALSE(timer_expired(v, t, 10));
    EXPECT_TRUE(timer_expired(v, t, 9));
  });
}

// The moment a limit first runs out, asked for at random moments of the day (midnight among
// them) and of the limit: the microsecond before it the limit holds, from it on it has run out.
TEST_F(TimerAtTick, DueMomentIsTheFirstMicrosecondOfTheExpiry) {
  std::mt19937_64 random(30);
  const uint16_t limits[] = {10, 20, 30, 60};
  for (int round = 0; round < 40; ++round) {
    const uint16_t limit = limits[round % 4];
    // A quarter of the timers start within the limit's length before midnight.
    int64_t tick = round % 4 == 0 ? kTicksPerDay - 1 - static_cast<int64_t>(random() % 1200)
                                  : static_cast<int64_t>(random() % kTicksPerDay);
    SimPc sim(starting_at_tick(tick));
    sim.clock.advance_us(static_cast<int64_t>(random() % 54925));  // anywhere in the tick
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      Timer t;
      start_timer(v, t);
      const int64_t due = timer_due_us(v, t, limit);
      // Asked again part-way through, the answer is the same moment.
      sim.clock.advance_us(
          static_cast<int64_t>(random() % static_cast<uint64_t>(due - sim.clock.now_us())));
      EXPECT_EQ(timer_due_us(v, t, limit), due) << "round " << round;
      sim.clock.advance_us(due - 1 - sim.clock.now_us());
      EXPECT_FALSE(timer_expired(v, t, limit)) << "round " << round;
      sim.clock.advance_us(1);
      EXPECT_TRUE(timer_expired(v, t, limit)) << "round " << round;
      EXPECT_EQ(timer_due_us(v, t, limit), sim.clock.now_us());
      sim.clock.advance_us(7000000);
      EXPECT_EQ(timer_due_us(v, t, limit), sim.clock.now_us());  // long since run out: now
    });
  }
}

}  // namespace
}  // namespace tarvance
