#include "host/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <span>
#include <string>
#include <vector>

namespace tarvance {
namespace {

TEST(EventLoop, TimersRunInTimeOrderInsideTheWait) {
  SimClock clock;
  EventLoop loop(clock);
  std::vector<int> order;
  loop.add_timer(3000, [&] { order.push_back(3); });
  loop.add_timer(1000, [&] {
    order.push_back(1);
    loop.add_timer(1000, [&] { order.push_back(11); });  // due now: runs in the same wait
  });
  uint64_t cancelled = loop.add_timer(2000, [&] { order.push_back(2); });
  loop.cancel_timer(cancelled);
  // The first pass wakes at 1000 and runs both timers due then; the second finds nothing before
  // 2500 and stops there, leaving the timer at 3000 queued.
  loop.run_until(2500);
  EXPECT_EQ(order, (std::vector<int>{1, 11}));
  EXPECT_EQ(clock.now_us(), 2500);
  loop.run_until(5000);
  EXPECT_EQ(order, (std::vector<int>{1, 11, 3}));
}

TEST(EventLoop, RunOnceReturnsAtTheFirstEvent) {
  SimClock clock;
  EventLoop loop(clock);
  loop.add_timer(700, [] {});
  loop.run_once(50000);
  EXPECT_EQ(clock.now_us(), 700);
  loop.run_once(50000);
  EXPECT_EQ(clock.now_us(), 50000);
}

TEST(EventLoop, WaitForReturnsOnceTheConditionHoldsOrAtTheDeadline) {
  SimClock clock;
  EventLoop loop(clock);
  int fired = 0;
  for (int64_t at : {300, 700, 900}) loop.add_timer(at, [&] { ++fired; });
  EXPECT_TRUE(loop.wait_for([&] { return fired == 2; }, 50000));
  EXPECT_EQ(clock.now_us(), 700);  // not a moment longer
  // The timer at 900 brings the count to 3; with none left, the next pass sleeps to the deadline
  // and the condition still fails.
  EXPECT_FALSE(loop.wait_for([&] { return fired == 4; }, 50000));
  EXPECT_EQ(clock.now_us(), 50000);
  EXPECT_EQ(fired, 3);
}

TEST(EventLoop, PendingInterruptWorkCountsAsAnEvent) {
  SimClock clock;
  EventLoop loop(clock);
  int pending = 1;
  // True on the first call only. A hook that kept returning true would end every pass before its
  // sleep, and simulated time would stand still.
  loop.add_after_events([&] { return pending-- > 0; });
  loop.run_once(50000);
  EXPECT_EQ(clock.now_us(), 0);  // handled without sleeping
}

// A UART hands the line what its interrupt handler wrote at the end of the wait, after the
// interrupt controller's hook; a UART taken out takes its hook with it.
TEST(EventLoop, HooksRunInTheOrderAddedInsideTheWaitUntilRemoved) {
  SimClock clock;
  EventLoop loop(clock);
  std::vector<std::string> ran;
  EXPECT_FALSE(loop.handling());
  loop.add_after_events([&] {
    ran.push_back(loop.handling() ? "first, inside" : "first, outside");
    return false;
  });
  int second = loop.add_after_events([&] {
    ran.push_back("second");
    return false;
  });
  loop.add_timer(100, [&] { ran.push_back(loop.handling() ? "timer, inside" : "timer, outside"); });
  loop.run_until(100);
  // One pass: the hooks run before the sleep, time jumps to 100, the timer fires, and the hooks
  // run again. Both return false, or the pass would end before sleeping.
  EXPECT_EQ(ran, (std::vector<std::string>{"first, inside", "second", "timer, inside",
                                           "first, inside", "second"}));
  EXPECT_FALSE(loop.handling());
  ran.clear();
  loop.remove_after_events(second);
  loop.run_until(200);
  EXPECT_EQ(ran, (std::vector<std::string>{"first, inside", "first, inside"}));
}

TEST(EventLoop, DescriptorsWakeTheRealWait) {
  RealClock clock;
  EventLoop loop(clock);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  loop.watch_fd(fds[0], POLLIN, [&](short) {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    got.append(buf, n > 0 ? n : 0);
  });
  ASSERT_EQ(write(fds[1], "hi", 2), 2);
  int64_t start = clock.now_us();
  loop.run_once(start + 5000000);
  EXPECT_EQ(got, "hi");
  // Far below the five-second deadline, so it was the descriptor that ended the wait.
  EXPECT_LT(clock.now_us() - start, 1000000);
  close(fds[0]);
  close(fds[1]);
}

TEST(EventLoop, SimulatedWaitWithNothingScheduledIsAnError) {
  SimClock clock;
  EventLoop loop(clock);
  EXPECT_THROW(loop.run_once(kForever), std::logic_error);
}

TEST(Clock, BiosTicksFromTheTimeOfDay) {
  EXPECT_EQ(bios_ticks(LocalTime{1992, 1, 1, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(bios_ticks(LocalTime{1992, 1, 1, 12, 0, 0, 0}), kTicksPerDay / 2);
  // The division truncates: the last microsecond of the day gives 1573039.99, hence 1573039, never
  // a full day's count.
  EXPECT_EQ(bios_ticks(LocalTime{1992, 1, 1, 23, 59, 59, 999999}), kTicksPerDay - 1);
  EXPECT_EQ(bios_ticks(LocalTime{1992, 1, 1, 0, 0, 1, 0}), 18u);
}

TEST(Clock, SimulatedLocalTimeRollsOverMidnightAndMonths) {
  SimClock clock(LocalTime{1999, 12, 31, 23, 59, 0, 0});
  // 23:59:00 plus 61 seconds is 86401 seconds into the day: one whole day and one second over.
  clock.advance_us(61LL * 1000000);
  LocalTime t = clock.local_time();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
}

// A long wait sleeps on a timer set to its deadline: it never ends before it, a descriptor
// still ends it at once, and the timer it leaves set cannot end the next wait early.
TEST(RealClock, ALongWaitEndsAtItsDeadlineOrAtAnEvent) {
  RealClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pollfd watched{fds[0], POLLIN, 0};
  const int64_t first = clock.now_us() + 300000;
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(clock.wait(std::span<pollfd>(&watched, 1), first), 1);
  EXPECT_TRUE(watched.revents & POLLIN);
  EXPECT_LT(clock.now_us(), first);
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  // Longer than the first: the first's deadline passes inside it.
  const int64_t second = clock.now_us() + 450000;
  watched.revents = 0;
  EXPECT_EQ(clock.wait(std::span<pollfd>(&watched, 1), second), 0);
  EXPECT_GE(clock.now_us(), second);
  EXPECT_EQ(watched.revents, 0);
  // And with nothing to watch.
  const int64_t third = clock.now_us() + 250000;
  EXPECT_EQ(clock.wait({}, third), 0);
  EXPECT_GE(clock.now_us(), third);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tarvance
