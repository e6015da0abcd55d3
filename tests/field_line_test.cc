// Whole visits on lines as sysops really have them: a caller who hangs up in the middle of the
// dialogue, a dial whose result never comes, a wall clock that steps, a DCD report that comes
// after the CONNECT text, and a terminal that sends escape sequences for its arrow keys. Each
// runs on SimClock and the simulated modem, and asserts what reached the modem and when, the
// files, the screen and the lines for the host's log.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::agreeable;
using testing::crlf_lines;
using testing::gives_password;
using testing::logging_on;
using testing::numbered_messages;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::VisitResult;

constexpr int64_t kMs = 1000;
const std::string kIndent(6, ' ');
const std::string kCarrierLost = "Carrier lost.  Program halted.";

/// A door directory (local area code 415, exchange 555), its modem and a run of the door.
struct FieldVisit {
  explicit FieldVisit(CallerScript caller, HayesModemOptions options = {}) {
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", "415\r\n");
    sim.dir.write("RNExchng.LST", "555\r\n");
    options.caller = std::move(caller);
    modem = &sim.attach_modem(std::move(options));
  }
  VisitResult run(const Settings& s = logging_on()) { return run_visit(sim, s); }

  std::string door_line(int n) const { return crlf_lines(sim.dir.read("SFDOORS.DAT")).at(n - 1); }
  bool files_untouched() const {
    return sim.dir.read("SFDOORS.DAT") == sample_door_file() && !sim.dir.exists("RNUser.LST");
  }
  bool verified() const { return door_line(11) == "10"; }
  /// When DCD last went low: the caller's hang-up.
  int64_t last_carrier_drop_us() const {
    int64_t at = -1;
    for (auto [when, on] : modem->transcript().changes(LineSignal::kDcd)) {
      if (!on) at = when;
    }
    return at;
  }
  bool reported(const std::string& line) const {
    return std::find(sim.reports.begin(), sim.reports.end(), line) != sim.reports.end();
  }

  SimPc sim;
  HayesModem* modem;
};

// --- A caller who hangs up while on the line.

TEST(CarrierLost, AHangUpInTheDialogueEndsTheVisitAtOnce) {
  struct Case {
    const char* where;
    CallerScript caller;
    std::optional<CallerScript> callee;
  };
  CallerScript yes = CallerScript().wait_for("(Y/N) ? ").type("Y");
  CallerScript yes_a = CallerScript(yes).wait_for("Enter A, B, C or D: ").type("A");
  const Case cases[] = {
      {"first question", CallerScript().wait_for("(Y/N) ? ").pause(2000).hang_up(), {}},
      {"dial-choice menu",
       CallerScript(yes).wait_for("Enter A, B, C or D: ").pause(2000).hang_up(),
       {}},
      {"second question", CallerScript(yes_a).wait_for("Ready (Y/N) ? ").pause(2000).hang_up(), {}},
      {"password prompt", agreeable(),
       CallerScript().wait_for("Enter your Password: ").pause(2000).hang_up()},
      {"half a password", agreeable(),
       CallerScript().wait_for("Enter your Password: ").type("SEC").hang_up()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FieldVisit v(c.caller);
    if (c.callee) v.modem->on_dial(FarEnd::answers(*c.callee, 5000));
    Settings s = logging_on();
    s.limited_level = 15;  // MA=15 MT=20: a choice read from the modem would grant it
    s.limited_minutes = 20;
    VisitResult r = v.run(s);
    const LineTranscript& t = v.modem->transcript();
    int64_t lost_us = v.last_carrier_drop_us();
    ASSERT_GT(lost_us, 0) << t.dump();
    EXPECT_EQ(r.exit_code, 0);
    // Nothing more reached the modem, and the visit ended with the common ending's pause.
    EXPECT_EQ(t.bytes(LineSignal::kToModem, lost_us), "") << t.dump();
    EXPECT_GE(v.sim.clock.now_us(), lost_us + 1500 * kMs);
    EXPECT_LE(v.sim.clock.now_us(), lost_us + 1550 * kMs);
    EXPECT_TRUE(v.files_untouched());
    EXPECT_TRUE(v.reported(kCarrierLost));
    EXPECT_NE(v.sim.screen().find(kCarrierLost), std::string::npos);
    EXPECT_NE(v.sim.dir.read("Tarvance.Log").find(kIndent + kCarrierLost + "\r\n"),
              std::string::npos);
    // DTR was handed back as the door found it: not dropped after the caller left.
    for (auto [when, on] : t.changes(LineSignal::kDtr)) {
      EXPECT_LT(when, lost_us);
    }
    EXPECT_TRUE(v.modem->dtr());
  }
}

// --- The modem on hook when the door gives up after a dial.

TEST(GivingUp, TheModemIsOnHookWhenTheDoorEnds) {
  struct Case {
    const char* what;
    HayesModemOptions options;
    FarEnd far_end;
  };
  HayesModemOptions numeric;
  numeric.verbal = false;
  HayesModemOptions padded = numeric;
  padded.numeric_framing = NumericFraming::kPaddedCrLf;
  HayesModemOptions patient;
  patient.carrier_wait_s = 255;  // the modem never gives up on the dial itself
  FarEnd code_12 = FarEnd::answers(gives_password(), 5000);
  code_12.connect_code = 12;
  FarEnd code_010 = FarEnd::answers(gives_password(), 5000);
  code_010.connect_code = 10;  // framed as 010 by this modem
  const Case cases[] = {
      {"a callee connected on code 12", numeric, code_12},
      {"a callee connected on code 010", padded, code_010},
      {"a modem still dialling", patient, FarEnd::no_answer()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldVisit v(agreeable(), c.options);
    v.modem->on_dial_number([&](const std::string&) { return c.far_end; });
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(v.modem->dialled().size(), 3u);
    EXPECT_NE(v.sim.screen().find("Returning to BBS..."), std::string::npos);
    // On hook: no call up and none being dialled, so no callee is left on the line.
    EXPECT_EQ(v.modem->state(), HayesModem::State::kCommand) << v.modem->transcript().dump();
    EXPECT_FALSE(v.modem->carrier());
    for (const HayesModem::Call& call : v.modem->calls()) {
      if (call.origin == HayesModem::Call::Origin::kDialled) {
        EXPECT_GE(call.end_us, 0);
      }
    }
    EXPECT_TRUE(v.files_untouched());
  }
}

// --- A wall clock that steps while a prompt waits.

TEST(WallClockStep, NoPromptsLimitMovesAndTheFilesTakeTheTimeWhenWritten) {
  const char* const prompts[] = {"Are you ready to proceed (Y/N) ? ",
                                 "Enter A, B, C or D: ", "Ready (Y/N) ? ", "Enter your Password: "};
  // Each answer comes 5 s after its prompt; the step comes 1 s after the prompt, when its
  // limit is running.
  auto visit = [](const char* prompt, int64_t step_us, int32_t& adjust) {
    FieldVisit v(agreeable(5000));
    v.modem->on_dial(FarEnd::answers(gives_password(5000), 5000));
    std::string sent;
    bool stepped = false;
    v.modem->set_transcript_sink([&](const LineEvent& e) {
      if (e.what != LineSignal::kToModem || stepped) return;
      sent += static_cast<char>(e.value);
      if (sent.ends_with(prompt)) {
        stepped = true;
        v.sim.pc->loop.add_timer(e.at_us + 1000 * kMs,
                                 [&v, step_us] { v.sim.clock.step_wall_clock_us(step_us); });
      }
    });
    VisitResult r = v.run();
    EXPECT_TRUE(stepped);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(v.verified()) << v.modem->transcript().dump();
    std::string all = v.modem->transcript().to_modem();
    EXPECT_EQ(all.find("You have "), std::string::npos);  // no limit ran out
    EXPECT_FALSE(v.reported("Timeout in Password Entry Routine"));
    adjust = std::stoi(v.door_line(16));
  };
  int32_t unstepped = 0;
  visit(prompts[0], 0, unstepped);
  for (const char* prompt : prompts) {
    for (int64_t step_s : {-60, 3600}) {
      SCOPED_TRACE(std::string(prompt) + " stepped by " + std::to_string(step_s) + " s");
      int32_t adjust = 0;
      visit(prompt, step_s * 1000000, adjust);
      // The upgrade reads the time of day when it writes: the step shows there in full.
      EXPECT_EQ(adjust, unstepped + step_s);
    }
  }
}

// --- A DCD report that comes after the CONNECT text. The door reads the 16 characters of
// "\r\nCONNECT 2400\r\n" one a pass, so it tests the carrier 0.8 s after the modem said so.

TEST(LateDcd, ANetworkLineWaitsUpTo2SecondsForTheCalleesCarrier) {
  struct Case {
    const char* line;
    bool by_message;
    int64_t dcd_delay_ms;
    bool verified;
  };
  const Case cases[] = {
      {"RFC 2217, DCD 1.5 s late", true, 1500, true},
      {"RFC 2217, DCD with the result", true, 0, true},
      {"RFC 2217, DCD 3 s late", true, 3000, false},
      {"serial device, DCD 1.5 s late", false, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HayesModemOptions o;
    o.dcd_delay_ms = c.dcd_delay_ms;
    FieldVisit v(agreeable(), o);
    v.sim.line().set_modem_lines_by_message(c.by_message);
    v.modem->on_dial(FarEnd::answers(gives_password(), 5000));
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(v.verified(), c.verified) << v.modem->transcript().dump();
    EXPECT_EQ(v.reported("no carrier present.  Aborted."), !c.verified);
  }
}

// --- A terminal's escape sequences.

TEST(EscapeSequences, ArrowKeysAreNeverReadAsTheirLetters) {
  const std::string arrows = "\x1b[B\x1b[C\x1b[D\x1bOA";
  // At the menu: B, C and D would choose; the arrows do nothing and A is taken.
  {
    CallerScript caller = CallerScript().wait_for("(Y/N) ? ").type("Y");
    caller.wait_for("Enter A, B, C or D: ").type(arrows, 10).pause(1000).type("A");
    caller.wait_for("Ready (Y/N) ? ").type("Y");
    FieldVisit v(caller);
    v.modem->on_dial(FarEnd::answers(gives_password(), 5000));
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_FALSE(v.modem->dialled().empty());
    EXPECT_EQ(v.modem->dialled()[0], "555-0123");
    EXPECT_TRUE(v.verified());
    std::string first = v.modem->calls().at(0).received;
    std::string answered = first.substr(first.find("Enter A, B, C or D: "));
    EXPECT_TRUE(answered.starts_with("Enter A, B, C or D: A\r\n")) << answered;
  }
  // At the password prompt: a cursor key in the middle of the password is one unknown key,
  // which beeps, and the password stays whole.
  {
    FieldVisit v(agreeable());
    CallerScript callee =
        CallerScript().wait_for("Enter your Password: ").type("SEC\x1b[DRET\r", 100);
    v.modem->on_dial(FarEnd::answers(callee, 5000));
    VisitResult r = v.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(v.verified()) << v.modem->calls().at(1).received;
    std::string callback = v.modem->calls().at(1).received;
    EXPECT_NE(callback.find("***\a\a***   CORRECT!!"), std::string::npos) << callback;
  }
}

}  // namespace
}  // namespace tarvance
