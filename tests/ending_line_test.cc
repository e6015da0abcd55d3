// The line that names how the door ended, last on standard error, where a BBS that runs the door
// without a terminal (Synchronet's Socket I/O) keeps its log: one whole visit for every ending
// of the table, every direct ending, a signal and a run-time failure. Each leaves exactly one
// such line, and none of the lines for the host's log names the password.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "other_programs_lock.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::agreeable_choosing;
using testing::numbered_messages;
using testing::OtherProgramsLock;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;
using testing::typing_passwords;
using testing::when_sent;

/// The door directory of sample_door_file's caller, with the lists and a modem on COM1.
struct EndingVisit {
  // The files are written here, before Start::then runs, so a case can remove or replace them. The
  // number of the sample door file, 415-555-0123, is local by these lists: its area code and its
  // exchange are both on them.
  EndingVisit(SimPcOptions options, const std::vector<std::pair<int, std::string>>& door_lines,
              CallerScript caller)
      : sim(std::move(options)) {
    sim.dir.write("SFDOORS.DAT", sample_door_file(door_lines));
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", "415\r\n");
    sim.dir.write("RNExchng.LST", "555\r\n");
    HayesModemOptions modem_options;
    modem_options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(modem_options));
  }
  /// Another program's exclusive lock on a file of the door directory, for the whole visit.
  void hold_lock_on(const std::string& name) {
    held.push_back(std::make_unique<OtherProgramsLock>(sim.dir.path() + "/" + name));
  }

  SimPc sim;
  HayesModem* modem;
  // Declared after sim, so the locks are let go before sim is destroyed.
  std::vector<std::unique_ptr<OtherProgramsLock>> held;
};

/// What a visit starts from: the PC's command line and environment, the door file's changes,
/// the caller on line, the settings, and what is done once the door directory and the modem
/// are there (files, dials, timers).
struct Start {
  SimPcOptions options;
  std::vector<std::pair<int, std::string>> door_lines;
  // Enough for the endings that come before the dial menu; a case that gets as far as dialling
  // puts agreeable_choosing in its place.
  CallerScript caller = CallerScript().wait_for("(Y/N) ? ").type("Y");
  Settings settings;
  // May be empty. It runs before the visit starts, so what must happen during the visit is hung on
  // the modem or a timer.
  std::function<void(EndingVisit&)> then;
};

struct Case {
  const char* name;
  std::function<void(Start&)> start;
  std::string ended;  // the line, after "ended: "
  // Stays 0 even for a parameter error or a missing file; the signal cases and the run-time error
  // are the ones that set it.
  int exit_code = 0;
};

// The visit is verified only when the called number answers and types the password, so the cases
// that must get past the password prompt use this.
void right_password(EndingVisit& t) {
  t.modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
}

TEST(EndingLine, EveryEndingLeavesOneLineNamingItLastOnStandardError) {
  // Area code 602 is not on RNAreaCd.LST, which holds 415. The lambdas below capture this string
  // by reference, which holds because they are called before the test returns.
  const std::string long_distance = "602-555-0123";
  const Case cases[] = {
      // The endings of the table, by reason.
      {"the caller says no",
       [](Start& s) { s.caller = CallerScript().wait_for("(Y/N) ? ").type("N"); },
       "the caller quits and returns to the BBS (reason 2)"},
      {"the caller hangs up",
       [](Start& s) { s.caller = CallerScript().wait_for("TARVANCE, the callback").hang_up(); },
       "the caller's carrier is lost (reason 3)"},
      {"limited access",
       [&](Start& s) {
         // The same number ends in three ways by the settings: limited access set up gives reason
         // 5, neither that nor long distance allowed gives reason 11, and long distance allowed
         // without limited access gives reason 34.
         s.door_lines = {{31, long_distance}};
         s.settings.limited_level = 15;
         s.settings.limited_minutes = 20;
       },
       "limited access is written to the door file (reason 5)"},
      {"limited access, the line dropped after",
       [&](Start& s) {
         s.door_lines = {{31, long_distance}};
         s.settings.limited_level = 15;
         s.settings.limited_minutes = 20;
         // Dropping the line does not change the reason here, while for a verified caller the same
         // setting turns 200 into 205.
         s.settings.hang_up_after_upgrade = true;
       },
       "limited access is written to the door file (reason 5)"},
      {"a long-distance choice to an exchange not listed",
       [](Start& s) {
         // The area code is listed but exchange 777 is not, since RNExchng.LST holds 555 alone.
         s.door_lines = {{31, "415-777-0123"}};
         s.caller = agreeable_choosing("C");
         s.settings.allow_long_distance = true;
       },
       "the number cannot be called back; the caller returns to the BBS (reason 8)"},
      {"no RNAreaCd.LST",
       [](Start& s) {
         s.then = [](EndingVisit& t) {
           std::filesystem::remove(t.sim.dir.path() + "/RNAreaCd.LST");
         };
       },
       "RNAreaCd.LST is missing; the visit stops (reason 9)"},
      {"a first line of RNAreaCd.LST that is no number",
       [](Start& s) {
         // The file is there but its first line is no number, which must be told apart from the
         // missing file of reason 9.
         s.then = [](EndingVisit& t) { t.sim.dir.write("RNAreaCd.LST", "BBS\r\n"); };
       },
       "RNAreaCd.LST's first line is not a number; the visit stops (reason 10)"},
      {"long distance with no limited access",
       [&](Start& s) {
         s.door_lines = {{31, long_distance}};
       },
       "limited access is not set up (MA); the caller returns to the BBS (reason 11)"},
      {"no MESSAGES.TXT",
       [](Start& s) {
         s.then = [](EndingVisit& t) {
           std::filesystem::remove(t.sim.dir.path() + "/MESSAGES.TXT");
         };
       },
       "MESSAGES.TXT is missing; the visit stops (reason 12)"},
      {"a caller at the level already",
       [](Start& s) {
         s.door_lines = {{11, "10"}};
       },
       "the caller already has the level SL gives (reason 13)"},
      {"no door file",
       [](Start& s) {
         s.then = [](EndingVisit& t) {
           std::filesystem::remove(t.sim.dir.path() + "/SFDOORS.DAT");
         };
       },
       "SFDOORS.DAT is missing; the door returns to the BBS (reason 15)"},
      {"three busy attempts",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           for (int i = 0; i < 3; ++i) t.modem->on_dial(FarEnd::busy());
         };
       },
       "no connection after three attempts; the door returns to the BBS (reason 20)"},
      {"a number verified before",
       [](Start& s) {
         // Reason 23 needs both the duplicate check turned on and the door file's own number on
         // the list.
         s.settings.skip_duplicate_check = false;
         s.then = [](EndingVisit& t) {
           t.sim.dir.write("RNUser.LST", "415-555-0123, JOHN SMITH\r\n");
         };
       },
       "the number was verified before (reason 23)"},
      {"RNUser.LST held by another program",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           // The lock is taken before the visit and kept to its end. The right password is still
           // needed, as the door must verify the caller before it has a line to add to the list.
           t.hold_lock_on("RNUser.LST");
           right_password(t);
         };
       },
       "RNUser.LST is held by another program; nothing is upgraded (reason 24)"},
      {"an area code the list does not allow",
       [&](Start& s) {
         s.door_lines = {{31, long_distance}};
         s.settings.allow_long_distance = true;
       },
       "the area code may not be called, and limited access is not set up (reason 34)"},
      {"a call rings in and brings no carrier",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           // The callback runs during the visit, after this lambda has returned, so it keeps its
           // own copy of the pointer, which stays good as long as t lives.
           HayesModem* modem = t.modem;
           when_sent(*modem, "< CLICK >", [modem] {
             IncomingCall quitter;
             quitter.gives_up_after_ms = 100;  // gone before the door answers
             modem->ring_in_at(2000, quitter);
           });
         };
       },
       "a call rang in and brought no carrier (reason 101)"},
      {"the modem answers the dial with ERROR",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           HayesModem* modem = t.modem;
           EventLoop* loop = &t.sim.pc->loop;
           // Waiting for the carriage return makes sure the whole dial command is out. ERROR then
           // comes one second later (1000000 us) as the modem's reply to it.
           when_sent(*modem, "ATDT555-0123\r", [modem, loop] {
             loop->add_timer(loop->now_us() + 1000000, [modem] { modem->emit("\r\nERROR\r\n"); });
           });
         };
       },
       "the modem reported an error (reason 105)"},
      {"no password typed",
       [](Start& s) {
         // The far end answers with no script, so the callback connects and nobody types.
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) { t.modem->on_dial(FarEnd::answers()); };
       },
       "the time for the password ran out (reason 107)"},
      {"a barred number",
       [](Start& s) {
         s.then = [](EndingVisit& t) { t.sim.dir.write("RNBad.LST", "415-555-0123\r\n"); };
       },
       "the number is on the bad-number list (reason 111)"},
      {"verified",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = right_password;
       },
       "verified; the caller returns to the BBS (reason 200)"},
      {"verified, the line dropped after",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.settings.hang_up_after_upgrade = true;
         s.then = right_password;
       },
       "verified; the door drops the line (reason 205)"},
      {"verified long distance",
       [](Start& s) {
         s.caller = agreeable_choosing("B");
         // The menu choice B makes this a long-distance visit although the number is the local
         // one. The door drops the line here without hang_up_after_upgrade being set.
         s.settings.allow_long_distance = true;
         s.then = right_password;
       },
       "verified long distance; the door drops the line (reason 210)"},
      // The endings that do not pass through terminate_visit.
      {"a parameter error", [](Start& s) { s.options.args = {"QQ=1"}; },
       "the command line holds a parameter error"},
      {"MA without MT", [](Start& s) { s.options.args = {"MA=5"}; }, "MA is set without MT"},
      {"an unknown host", [](Start& s) { s.options.environment = {"TARVANCE_HOST=wildcat"}; },
       "the host setting cannot be used (TARVANCE_HOST, TARVANCE_DOOR_FILE or a level the host "
       "does not take)"},
      {"no temporary log",
       [](Start& s) {
         s.settings.logging_enabled = true;
         s.then = [](EndingVisit& t) {
           // A directory of that name makes it impossible to create the file. Logging must be on,
           // or the door would have no need of the log.
           std::filesystem::create_directory(t.sim.dir.path() + "/RNTemp.Log");
         };
       },
       "the temporary log cannot be created"},
      {"the sysop's Alt-X",
       [](Start& s) { s.then = [](EndingVisit& t) { t.sim.press_at(2000, 0, 45); }; },
       "the sysop pressed Alt-X"},
      {"CTS stuck low",
       [](Start& s) {
         s.then = [](EndingVisit& t) {
           HayesModem* modem = t.modem;
           // CTS is held from the introduction on and not released, so the door's output stays
           // stuck until its limit of 30 seconds ends the visit.
           when_sent(*modem, "TARVANCE, the callback", [modem] { modem->hold_cts(true); });
         };
       },
       "the line is lost: it took no byte for more than 30 seconds"},
      {"a callback that connects without a carrier",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           // The script's first act is to hang up, so no carrier is left when the door looks for
           // it.
           t.modem->on_dial(FarEnd::answers(CallerScript().hang_up(), 5000));
         };
       },
       "the callback connected without a carrier"},
      {"three wrong passwords",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.then = [](EndingVisit& t) {
           t.modem->on_dial(FarEnd::answers(typing_passwords({"WRONG1", "WRONG2", "WRONG3"})));
         };
       },
       "the password was wrong three times; the door hung up"},
      // What cuts the program short: a signal, before or after an ending was chosen, and a
      // run-time failure.
      {"SIGTERM while dialling",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         // raise sends the signal to the test program itself. Without a handler its default action
         // would end the whole run of tests.
         s.options.catch_signals = true;
         s.then = [](EndingVisit& t) { when_sent(*t.modem, "ATDT", [] { raise(SIGTERM); }); };
       },
       "signal 15 (SIGTERM)", 128 + SIGTERM},
      {"SIGHUP in the ending's pause",
       [](Start& s) {
         s.caller = agreeable_choosing("A");
         s.options.catch_signals = true;
         s.then = [](EndingVisit& t) {
           right_password(t);
           // The ending was already chosen when the signal comes, so the one line names both, and
           // the exit code is the signal's: 128 + 1 = 129.
           when_sent(*t.modem, "Now returning to BBS...\r\n", [] { raise(SIGHUP); });
         };
       },
       "verified; the caller returns to the BBS (reason 200), then signal 1 (SIGHUP)",
       128 + SIGHUP},
      {"a level line that is no number",
       [](Start& s) {
         s.door_lines = {{11, "FIVE"}};
       },
       "Runtime error 106: Invalid numeric format", 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new Start and a new door directory, so no file, lock or setting passes from
    // one case to the next.
    Start start;
    c.start(start);
    EndingVisit t(start.options, start.door_lines, start.caller);
    // This must stand between the constructor, which writes the files, and run_visit, which reads
    // them.
    if (start.then) start.then(t);
    EXPECT_EQ(run_visit(t.sim, start.settings).exit_code, c.exit_code);
    const std::vector<std::string>& reports = t.sim.reports;
    ASSERT_FALSE(reports.empty());
    // For SIGTERM the line must read "ended: signal 15 (SIGTERM); exit code 143", so the code it
    // reports is also the one the visit returned above.
    EXPECT_EQ(reports.back(), "ended: " + c.ended + "; exit code " + std::to_string(c.exit_code));
    // The check of the last line alone would miss a second such line earlier in the log.
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const std::string& l) { return l.starts_with("ended: "); }),
              1);
    for (const std::string& line : reports) {
      // The line is put in lower case so that the password is found however it is written, as
      // SECRET or secret. The lambda takes an unsigned char because tolower is undefined for
      // negative values.
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      EXPECT_EQ(lower.find("secret"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace tarvance
