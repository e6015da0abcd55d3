#include "dialogue/prompts.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::trimmed;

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
