#include "control/termination.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "dialogue/console.h"
#include "harness.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::fill_message_slots;
using testing::trimmed;
using testing::SimPc;
using testing::SimPcOptions;

// One ending and what it must leave. `lines` has to cover the ending's whole output, blank leading
// rows included, because the row after the last one is expected to be blank.
struct Row {
  int reason;
  bool hang_up_after_upgrade;
  std::vector<std::string> lines;  // screen rows from row 1, right-trimmed
  // Written as a sum of the pauses: 540 is one hang-up (2 x 270), so reason 205 takes 2000 + 540 +
  // 1500 = 4040 ms.
  int64_t elapsed_ms;
};

// The driver is not installed here, so "caller and screen" lines reach the screen only and a
// hang-up is its two 270 ms waits.
TEST(TerminateVisit, EveryReasonShowsItsTextsAndPauses) {
  const std::string six(6, ' ');
  const Row rows[] = {
      {2, false, {"", "Program Terminated by Caller.  Returning to BBS..."}, 1500},
      {3, false, {"Carrier lost.  Program halted."}, 1500},
      {5,
       false,
       {six + "However, your access level has been raised to 15 (LIMITED ACCESS),",
        six + "allowing 20 minutes slot 6", six + "slot 7"},
       1500},
      {5,
       true,
       {six + "However, your access level has been raised to 15 (LIMITED ACCESS),",
        six + "allowing 20 minutes slot 6", six + "slot 3"},
       2000 + 540},
      {8, false, {"", six + "slot 8", six + "slot 9", six + "slot 10"}, 1500},
      {9, false, {"RNAreaCd.LST not found.  Program halted."}, 1500},
      {10,
       false,
       {"Bad first Listing in RNAREACD.LST - should be BBS Area Code.", "Program halted."},
       1500},
      {11, false, {"", "slot 18"}, 2000 + 1500},
      {12, false, {"MESSAGES.TXT file not found.  Program halted."}, 1500},
      {13, false, {"", six + "slot 13"}, 1500},
      {15, false, {"Can't find SFDOORS.DAT in this directory.  Returning to BBS."}, 1500},
      {20, false, {"", six + "Returning to BBS..."}, 1500},
      {23, false, {"", six + "slot 15"}, 1500},
      {24,
       false,
       {"", six + "The BBS could not raise your access just now.  Please call again.",
        "RNUser.LST is held by another program: nothing was upgraded.  Program halted."},
       1500},
      {34, false, {""}, 1500},
      {101, false, {""}, 540 + 1500},  // the modem that answered is hung up
      {105, false, {"Error String from ComPort"}, 1500},
      {107, false, {"Timeout in Password Entry Routine"}, 1500},
      {111, false, {"", six + "slot 2"}, 1500},
      {200, false, {"", six + "Now returning to BBS..."}, 1500},
      {205, true, {"", six + "slot 3"}, 2000 + 540 + 1500},
      {210, false, {"", six + "slot 16", six + "slot 17"}, 2000 + 540 + 1500},
      {77, false, {""}, 1500},
  };
  for (const Row& row : rows) {
    SimPc sim;
    Settings s;
    s.limited_level = 15;
    s.limited_minutes = 20;
    s.hang_up_after_upgrade = row.hang_up_after_upgrade;
    bool returned = false;
    auto r = run_in_visit(sim, s, [&](Visit& v) {
      fill_message_slots(v);
      terminate_visit(v, static_cast<uint8_t>(row.reason));
      returned = true;
    });
    SCOPED_TRACE("reason " + std::to_string(row.reason));
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.elapsed_ms, row.elapsed_ms);
    for (size_t i = 0; i < row.lines.size(); ++i) {
      EXPECT_EQ(trimmed(sim.row(static_cast<int>(i) + 1)), row.lines[i]) << "row " << i + 1;
    }
    EXPECT_EQ(trimmed(sim.row(static_cast<int>(row.lines.size()) + 1)), "");
  }
}

// The table of endings holds each documented reason, and slots_said_at names exactly the
// slots that the ending shows, in the order it shows them.
TEST(TerminateVisit, SaysTheSlotsThatSlotsSaidAtNames) {
  const std::vector<int> documented = {2,  3,   5,   8,   9,   10,  11,  12,  13,  15,  20,  23,
                                       24, 34, 101, 105, 107, 108, 111, 112, 113, 200, 205, 210};
  std::vector<int> table;
  for (const Ending& e : kEndings) table.push_back(e.reason);
  EXPECT_EQ(table, documented);
  std::vector<int> reasons = documented;
  reasons.push_back(77);  // a reason of no row: the common ending, no slot
  for (int reason : reasons) {
    for (bool hang_up : {false, true}) {
      SimPc sim;
      Settings s;
      s.limited_level = 15;
      s.limited_minutes = 20;
      s.hang_up_after_upgrade = hang_up;
      run_in_visit(sim, s, [&](Visit& v) {
        for (int n = 1; n <= 20; ++n) v.message_slots[n - 1] = Text("<" + std::to_string(n) + ">");
        terminate_visit(v, static_cast<uint8_t>(reason));
      });
      std::vector<int> shown;
      const std::string screen = sim.screen();
      for (size_t at = screen.find('<'); at != std::string::npos; at = screen.find('<', at + 1)) {
        shown.push_back(std::stoi(screen.substr(at + 1)));
      }
      EXPECT_EQ(shown, slots_said_at(static_cast<uint8_t>(reason), s))
          << "reason " << reason << (hang_up ? ", hanging up" : "");
    }
  }
}

// The endings that only the sysop sees leave their words in the host's log as well; what the
// caller was told is in the caller's own dialogue and stays out of it.
TEST(TerminateVisit, LinesForTheSysopAloneAlsoGoToTheHostsLog) {
  // An empty list means that nothing may be reported, even if the screen shows a text, as with
  // reason 200. The reported lines carry no layout: reason 20 is indented by six spaces and
  // preceded by a blank row on the screen, but is reported as the bare words.
  const std::pair<int, std::vector<std::string>> rows[] = {
      {2, {}},
      {3, {"Carrier lost.  Program halted."}},
      {9, {"RNAreaCd.LST not found.  Program halted."}},
      {10, {"Bad first Listing in RNAREACD.LST - should be BBS Area Code.", "Program halted."}},
      {12, {"MESSAGES.TXT file not found.  Program halted."}},
      {15, {"Can't find SFDOORS.DAT in this directory.  Returning to BBS."}},
      {20, {"Returning to BBS..."}},
      {34, {}},
      {105, {"Error String from ComPort"}},
      {107, {"Timeout in Password Entry Routine"}},
      {200, {}},
  };
  for (const auto& [reason, reported] : rows) {
    SimPc sim;
    run_in_visit(sim, Settings(), [&](Visit& v) {
      fill_message_slots(v);
      terminate_visit(v, static_cast<uint8_t>(reason));
    });
    EXPECT_EQ(sim.reports, reported) << "reason " << reason;
  }
}

// The previous exit procedure runs only when exit_handler has put it back, so counting its runs
// shows that exit_handler ran exactly once, whatever ended the program.
TEST(ExitHandler, RunsOnceOnEveryKindOfEnding) {
  struct Ending {
    const char* name;
    std::function<void(Visit&)> body;
    int exit_code;
    const char* local_line;  // on the screen afterwards, or empty
  };
  const Ending endings[] = {
      {"terminate_visit", [](Visit& v) { terminate_visit(v, kReasonCallerQuit); }, 0, ""},
      {"direct end", [](Visit&) { end_program(0); }, 0, ""},
      {"hot key",
       [](Visit& v) {
         v.pc.keyboard.press_alt_x();
         get_key(v);
         end_program(1);
       },
       0, ""},
      {"run-time error", [](Visit&) { run_time_error(106); }, 106,
       "Runtime error 106: Invalid numeric format."},
      {"unexpected failure", [](Visit&) { throw std::runtime_error("boom"); }, 255,
       "Runtime error 255: boom"},
      {"signal",
       [](Visit& v) {
         raise(SIGTERM);
         v.pc.sleep_ms(10000);
       },
       128 + SIGTERM, ""},
      {"returning body", [](Visit&) {}, 0, ""},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    SimPcOptions options;
    options.catch_signals = true;
    SimPc sim(options);
    int previous_ran = 0;
    sim.pc->dos.exit_proc = [&] { ++previous_ran; };
    auto r = run_in_visit(sim, Settings{}, e.body);
    EXPECT_EQ(r.exit_code, e.exit_code);
    EXPECT_EQ(previous_ran, 1);
    EXPECT_FALSE(sim.pc->dos.exit_proc);
    if (*e.local_line != 0) {
      EXPECT_NE(sim.screen().find(e.local_line), std::string::npos);
      EXPECT_EQ(sim.reports, std::vector<std::string>{e.local_line});
    } else {
      EXPECT_TRUE(sim.reports.empty());
    }
  }
}

// The signal is raised at 100 ms and acted on when the 5000 ms sleep begins, so the total stays at
// 100 ms.
TEST(ExitHandler, ASignalEndsTheProgramAtTheNextWaitOnly) {
  SimPcOptions options;
  options.catch_signals = true;
  SimPc sim(options);
  // Stays -1 if raise never returns to the body, which tells that failure apart from a wrong time.
  int64_t ended_at = -1;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    v.pc.sleep_ms(100);
    raise(SIGHUP);
    ended_at = sim.now_ms();  // still running: signals are taken in waits
    v.pc.sleep_ms(5000);
  });
  EXPECT_EQ(r.exit_code, 128 + SIGHUP);
  EXPECT_EQ(ended_at, 100);
  EXPECT_EQ(r.elapsed_ms, 100);
}

}  // namespace
}  // namespace tarvance
