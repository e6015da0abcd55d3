// Whole visits whose upgrade meets RNUser.LST locked by another node (its own append, or a
// sysop's program that keeps the list open): the door waits its bound for the lock, and either
// writes the whole upgrade (the new level and the recorded number) or none of it. The lock
// waits run on the simulated clock, so a lock held for a minute costs the test no time.

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "other_programs_lock.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::agreeable_choosing;
using testing::crlf_lines;
using testing::numbered_messages;
using testing::OtherProgramsLock;
using testing::run_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::typing_passwords;
using testing::VisitResult;
using testing::when_sent;

const std::string kIndent(6, ' ');
const std::string kOldList = "408-555-0199, JANE DOE\r\n";
const std::string kClosingLine =
    "\r\n" + kIndent + "The BBS could not raise your access just now.  Please call again.\r\n";

/// A door directory whose data directory holds a verified list of one line, a modem on COM1,
/// and a caller who agrees and gives the right password when called back.
struct LockedListVisit {
  LockedListVisit(const std::string& phone, const std::string& menu_choice) {
    sim.dir.write("SFDOORS.DAT", sample_door_file({{31, phone}}));
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("RNAreaCd.LST", "415\r\n");
    sim.dir.write("RNExchng.LST", "555\r\n");
    sim.dir.write("RNUser.LST", kOldList);
    HayesModemOptions options;
    options.caller = agreeable_choosing(menu_choice);
    modem = &sim.attach_modem(std::move(options));
    modem->on_dial(FarEnd::answers(typing_passwords({"secret"})));
  }
  /// What the caller received on the last call: the callback, or the call the door began with.
  std::string last_caller() const { return modem->calls().back().received; }

  SimPc sim;
  HayesModem* modem;
};

// RNUser.LST locked for the first 60 s of the visit, far longer than the door waits: the door
// gives up on its bound, writes neither the new level nor the number, tells the caller, and
// the sysop reads why. A long-distance callback, the door's own call, is hung up; a caller on
// the BBS's line goes back to it.
TEST(VerifiedListLock, AListHeldPastTheWaitLeavesNoHalfVerification) {
  struct Case {
    const char* name;
    std::string phone;
    std::string menu_choice;
    bool allow_long_distance;
    int16_t limited_level;
    bool called_back;
    bool hung_up;
  };
  const Case cases[] = {
      {"a local callback", "415-555-0123", "A", false, 0, true, false},
      {"a long-distance callback", "415-555-0123", "B", true, 0, true, true},
      {"limited access for another area code", "602-555-0123", "", false, 15, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockedListVisit t(c.phone, c.menu_choice);
    OtherProgramsLock other(t.sim.dir.path() + "/RNUser.LST");
    t.sim.pc->loop.add_timer(t.sim.clock.now_us() + 60 * 1000000LL, [&] { other.release(); });
    Settings s = testing::logging_on();
    s.allow_long_distance = c.allow_long_distance;
    s.limited_level = c.limited_level;
    s.limited_minutes = 20;
    VisitResult r = run_visit(t.sim, s);

    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.elapsed_ms, 60000) << "the door waited for the lock beyond its bound";
    // Neither half of the upgrade: no new level, no recorded number.
    EXPECT_EQ(t.sim.dir.read("SFDOORS.DAT"), sample_door_file({{31, c.phone}}));
    EXPECT_EQ(t.sim.dir.read("RNUser.LST"), kOldList);
    EXPECT_EQ(t.modem->calls().size(), c.called_back ? 2u : 1u);
    std::string received = t.last_caller();
    ASSERT_GE(received.size(), kClosingLine.size());
    EXPECT_EQ(received.substr(received.size() - kClosingLine.size()), kClosingLine);
    EXPECT_EQ(received.find("Congratulations"), std::string::npos);
    EXPECT_EQ(received.find("LIMITED ACCESS"), std::string::npos);
    EXPECT_NE(t.sim.screen().find("RNUser.LST is held by another program: nothing was upgraded."),
              std::string::npos)
        << t.sim.screen();
    ASSERT_FALSE(t.sim.reports.empty());
    EXPECT_EQ(t.sim.reports.back(),
              "ended: RNUser.LST is held by another program; nothing is upgraded (reason 24); "
              "exit code 0");
    std::string log = t.sim.dir.read("Tarvance.Log");
    EXPECT_NE(log.find(kIndent + "RNUser.LST held by another program.  Not upgraded.\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("verified."), std::string::npos);
    // DTR falls at the click before a callback, and once more when the door hangs up its own
    // long-distance call.
    size_t drops = 0;
    for (const auto& [at, level] : t.modem->transcript().changes(LineSignal::kDtr)) {
      if (level == 0) ++drops;
    }
    EXPECT_EQ(drops, (c.called_back ? 1u : 0u) + (c.hung_up ? 1u : 0u));
  }
}

// The other node's lock goes 3 s into the door's wait: the door goes on, and the upgrade is
// written whole, the level and the number.
TEST(VerifiedListLock, AListFreedWithinTheWaitGetsTheWholeUpgrade) {
  LockedListVisit t("415-555-0123", "A");
  OtherProgramsLock other(t.sim.dir.path() + "/RNUser.LST");
  int64_t freed_ms = -1;
  when_sent(*t.modem, "Validation in process.\r\n", [&] {
    t.sim.pc->loop.add_timer(t.sim.clock.now_us() + 3000000, [&] {
      other.release();
      freed_ms = t.sim.now_ms();
    });
  });
  VisitResult r = run_visit(t.sim, Settings{});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_GE(freed_ms, 0);
  EXPECT_EQ(crlf_lines(t.sim.dir.read("SFDOORS.DAT")).at(10), "10");
  EXPECT_EQ(t.sim.dir.read("RNUser.LST"), kOldList + "415-555-0123, JOHN SMITH\r\n");
  EXPECT_NE(t.last_caller().find("Congratulations"), std::string::npos);
  EXPECT_EQ(t.sim.reports.back(),
            "ended: verified; the caller returns to the BBS (reason 200); exit code 0");
}

}  // namespace
}  // namespace tarvance
