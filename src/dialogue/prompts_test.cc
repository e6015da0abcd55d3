#include "dialogue/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;
using testing::trimmed;

constexpr int64_t kUsPerDay = 86400LL * 1000000;
constexpr int64_t kPassUs = 50000;

// A PC whose clock starts at a random moment of 14:00 to 14:01, so that its timers start at
// random phases of the BIOS tick.
struct PhasedPc {
  explicit PhasedPc(std::mt19937_64& random)
      : second(static_cast<int>(random() % 60)),
        microsecond(static_cast<int>(random() % 1000000)),
        sim(starting_at(second, microsecond)) {}
  static SimPcOptions starting_at(int second, int microsecond) {
    SimPcOptions o;
    o.start = LocalTime{1992, 3, 7, 14, 0, second, microsecond};
    return o;
  }
  // The first moment at which the tick count has gone `ticks` past its count at `from_us`,
  // from the count's definition: floor(microseconds since midnight * ticks a day / us a day).
  int64_t ticks_later(int64_t from_us, int64_t ticks) const {
    const int64_t day_us = (14 * 3600LL + second) * 1000000 + microsecond;
    const int64_t n = (day_us + from_us) * kTicksPerDay / kUsPerDay + ticks;
    return (n * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay - day_us;
  }
  int second, microsecond;
  SimPc sim;
};

// The end of the first pass, of a loop of 50 ms passes begun at `start`, that reaches `due`.
int64_t pass_reaching(int64_t start, int64_t due) {
  return start + std::max<int64_t>(1, (due - start + kPassUs - 1) / kPassUs) * kPassUs;
}

TEST(AskYesNo, LowerCaseYAnswersYes) {
  SimPc sim;
  sim.type_at(500, "y");
  bool returned = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    ask_yes_no(v, "Ready (Y/N) ? ");
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(trimmed(sim.row(1)), "Ready (Y/N) ? Yes");
}

TEST(AskYesNo, NoEndsTheVisitWithReasonTwo) {
  SimPc sim;
  sim.type_at(100, "xN");  // x is not an answer
  bool returned = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    ask_yes_no(v, "Go? ");
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(trimmed(sim.row(1)), "Go? No");
  EXPECT_EQ(trimmed(sim.row(3)), "Program Terminated by Caller.  Returning to BBS...");
}

TEST(AskYesNo, WarnsAfter61SecondsAndGivesUpAfter61More) {
  SimPc sim;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) { ask_yes_no(v, "Go? "); });
  EXPECT_EQ(trimmed(sim.row(1)), "Go?");
  EXPECT_EQ(trimmed(sim.row(2)), "");
  EXPECT_EQ(trimmed(sim.row(3)),
            "      You have 60 seconds to respond, or I won't play any more...");
  EXPECT_EQ(trimmed(sim.row(4)), "Go? No");
  // Two limits of 61 whole seconds (1,111 ticks each; a timer starts part-way through a tick
  // and the limit is tested once per 50 ms pass), the warning's bells 200 ms apart before the
  // timer restarts, then the 1500 ms ending.
  int64_t limit_ms = 1111 * 86400000LL / kTicksPerDay;
  int64_t tick_ms = 55;
  EXPECT_GE(r.elapsed_ms, 2 * (limit_ms - tick_ms) + 200 + 1500);
  EXPECT_LE(r.elapsed_ms, 2 * (limit_ms + 50) + 200 + 1500);
}

// Without a modem every text takes no time, so the loop's passes start where the limit does.
// The warning comes at the end of the first pass that finds 1,111 ticks gone; after its 200 ms
// bells the limit starts again, the loop 150 ms later, and the answer No at the end of the
// first pass that finds 1,111 more, then the 1,500 ms of the ending. At random tick phases.
TEST(AskYesNo, EachLimitEndsInThePassThatFirstFindsItRunOut) {
  std::mt19937_64 random(30);
  for (int round = 0; round < 12; ++round) {
    PhasedPc p(random);
    int64_t start = -1;
    run_in_visit(p.sim, Settings{}, [&](Visit& v) {
      start = v.pc.loop.now_us();
      ask_yes_no(v, "Go? ");
    });
    const int64_t warned = pass_reaching(start, p.ticks_later(start, 1111));
    const int64_t restarted = warned + 200000;
    const int64_t answered = pass_reaching(restarted + 150000, p.ticks_later(restarted, 1111));
    EXPECT_EQ(p.sim.clock.now_us(), answered + 1500000) << "round " << round;
  }
}

// The line's limit is tested before each key read, from 300 ms after the call: the visit ends
// at the first pass end that finds 565 ticks (31 whole seconds) gone, typing or not.
TEST(InputLine, TheLimitEndsInThePassThatFirstFindsItRunOut) {
  std::mt19937_64 random(31);
  for (int round = 0; round < 12; ++round) {
    PhasedPc p(random);
    if (round % 2 == 1) p.sim.type_at(1000 + random() % 5000, "abcdefgh", 1 + random() % 3000);
    int64_t start = -1;
    run_in_visit(p.sim, Settings{}, [&](Visit& v) {
      start = v.pc.loop.now_us() + 300000;
      input_line(v, 14, true);
    });
    const int64_t ended = pass_reaching(start, p.ticks_later(start, 565));
    EXPECT_EQ(p.sim.clock.now_us(), ended + 1500000) << "round " << round;
  }
}

TEST(InputLine, EchoesAsterisksAndUpperCases) {
  SimPc sim;
  sim.type_at(1000, "Secret\r");
  Text got;
  run_in_visit(sim, Settings{}, [&](Visit& v) { got = input_line(v, 14, true); });
  EXPECT_EQ(got.str(), "SECRET");
  EXPECT_EQ(trimmed(sim.row(1)), "******");
  EXPECT_EQ(sim.screen().find("ecret"), std::string::npos);
}

TEST(InputLine, EditingKeysAndTheMaximum) {
  struct Case {
    std::string keys;
    std::string want;
    std::string row;
  };
  const Case cases[] = {
      {"abc\bd\r", "ABD", "***"},                                 // backspace erases one
      {"abcde\x18xy\r", "XY", "**"},                              // Ctrl-X erases the line
      {"\b\x18z\r", "Z", "*"},                                    // both on an empty line only beep
      {"a\tb\r", "AB", "**"},                                     // tab is refused
      {"abc\177d\r", "ABD", "***"},                               // DEL is backspace too
      {"\177z\r", "Z", "*"},                                      // and beeps on an empty line
      {"123456789012345\r", "12345678901234", "**************"},  // the 15th is refused
      {"\r", "", ""},
  };
  for (const Case& c : cases) {
    SimPc sim;
    sim.type_at(1000, c.keys);
    Text got;
    run_in_visit(sim, Settings{}, [&](Visit& v) { got = input_line(v, 14, true); });
    EXPECT_EQ(got.str(), c.want) << c.keys;
    EXPECT_EQ(trimmed(sim.row(1)), c.row) << c.keys;
  }
}

TEST(InputLine, WithoutEchoShowsNothing) {
  SimPc sim;
  sim.type_at(1000, "abc\r");
  Text got;
  run_in_visit(sim, Settings{}, [&](Visit& v) { got = input_line(v, 14, false); });
  EXPECT_EQ(got.str(), "ABC");
  EXPECT_EQ(trimmed(sim.row(1)), "");
}

TEST(InputLine, TypingFor31SecondsWithoutEnterTimesOut) {
  SimPc sim;
  // A key every 2.5 s, never CR: ten are taken, then the timer runs out regardless.
  for (int i = 0; i < 14; ++i)
    sim.press_at(1000 + i * 2500, 'a');
  bool returned = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    input_line(v, 14, true);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(sim.screen().find("Timeout in Password Entry Routine"), std::string::npos);
  // 300 ms before the timer starts, then 31 whole seconds (565 ticks), then 1500 ms.
  int64_t limit_ms = 565 * 86400000LL / kTicksPerDay;
  EXPECT_GE(r.elapsed_ms, 300 + limit_ms + 1500);
  EXPECT_LE(r.elapsed_ms, 300 + limit_ms + 1500 + 50 + 55);
}

}  // namespace
}  // namespace tarvance
