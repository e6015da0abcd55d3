/*
 * Runs upgrade_access inside a visit on a simulated PC and compares the files it leaves behind
 * with the exact text expected. Each test puts SFDOORS.DAT in the simulated directory, chooses
 * Settings and calls upgrade, which loads the host setting and the door record before the upgrade
 * itself. The tests then read back the door file, RNUser.LST and, for Synchronet, MODUSER.DAT.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "files/door_file.h"
#include "files/host_adapter.h"
#include "harness.h"
#include "screening/screening.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::crlf_lines;
using testing::run_in_visit;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;

// `returned` stays false when the visit ends inside upgrade_access, which is how a limited upgrade
// is told from a full one.
struct UpgradeRun {
  int exit_code;
  bool returned;
  std::string screen;
};

UpgradeRun upgrade(SimPc& sim, const Settings& s, UpgradeMode mode) {
  UpgradeRun run{0, false, ""};
  run.exit_code = run_in_visit(sim, s, [&](Visit& v) {
                    // Every slot holds the same word, so a test can look for "slot" on the screen
                    // whichever message an ending shows.
                    for (int n = 1; n <= 20; ++n)
                      v.message_slots[n - 1] = Text("slot");
                    // Both reads must come before the upgrade: its sum uses the door record's
                    // mark_seconds and daily_minutes.
                    read_host_setting(v);
                    read_door_file(v);
                    upgrade_access(v, mode);
                    run.returned = true;
                  }).exit_code;
  run.screen = sim.screen();
  return run;
}

TEST(UpgradeAccess, FullUpgradeRewritesTheDoorFileAndRecordsTheNumber) {
  struct Case {
    LocalTime now;
    int16_t grant_level, grant_minutes;
    int32_t adjust_seconds;
  };
  // The first case: 14:00:00 is 50400 s, less the mark of 50000 gives 400, and (30 - 60) * 60 =
  // -1800 brings the sum to -1400. The third reaches 32800, just past the 16-bit limit of 32767.
  const Case cases[] = {
      // 14:00:00 is 400 s after the mark; 30 granted minutes against 60 daily lowers the time.
      {{1992, 3, 7, 14, 0, 0, 0}, 10, 30, 400 - 30 * 60},
      {{1992, 3, 7, 14, 0, 0, 0}, 20, 60, 400},
      {{1992, 3, 7, 14, 0, 0, 0}, 20, 600, 400 + 540 * 60},  // beyond 16 bits, no wrapping
      // After midnight the elapsed time is negative and enters the sum unchanged.
      {{1992, 3, 8, 0, 1, 0, 0}, 10, 30, 60 - 50000 - 30 * 60},
  };
  for (const Case& c : cases) {
    SimPcOptions o;
    o.start = c.now;
    SimPc sim(o);
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    // The 25 characters are 22 of text, CR LF and the DOS end-of-file mark 0x1A. The mark is
    // absent from the expected list, so the new entry has to replace it, not follow it.
    sim.dir.write("RNUser.LST", std::string("408-555-0199, JANE DOE\r\n\x1a", 25));
    Settings s;
    s.grant_level = c.grant_level;
    s.grant_minutes = c.grant_minutes;
    UpgradeRun run = upgrade(sim, s, UpgradeMode::kFull);
    EXPECT_TRUE(run.returned);
    std::vector<std::string> got = crlf_lines(sim.dir.read("SFDOORS.DAT"));
    std::vector<std::string> want = crlf_lines(sample_door_file());
    want[10] = std::to_string(c.grant_level);
    want[15] = std::to_string(c.adjust_seconds);
    EXPECT_EQ(got, want);
    EXPECT_EQ(sim.dir.read("RNUser.LST"), "408-555-0199, JANE DOE\r\n415-555-0123, JOHN SMITH\r\n");
  }
}

TEST(UpgradeAccess, DryRunWritesNothingOnAFullUpgradeButWritesALimitedOne) {
  SimPc sim;
  sim.dir.write("SFDOORS.DAT", sample_door_file());
  Settings s;
  s.dry_run = true;
  s.limited_level = 7;
  s.limited_minutes = 15;
  upgrade(sim, s, UpgradeMode::kFull);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), sample_door_file());
  EXPECT_FALSE(sim.dir.exists("RNUser.LST"));

  // The same PC serves again, its files untouched by the dry run. Only the full branch of
  // upgrade_access looks at dry_run, so this upgrade writes, creating RNUser.LST.
  UpgradeRun run = upgrade(sim, s, UpgradeMode::kLimited);
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(crlf_lines(sim.dir.read("SFDOORS.DAT"))[10], "7");
  EXPECT_EQ(crlf_lines(sim.dir.read("SFDOORS.DAT"))[15], std::to_string(400 + (15 - 60) * 60));
  EXPECT_EQ(sim.dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
  EXPECT_NE(run.screen.find("raised to 7 (LIMITED ACCESS),"), std::string::npos);
}

// Synchronet reads only MODUSER.DAT: it is written exactly when the door file would be for
// Spitfire, dry run included, and Synchronet's drop file stays as Synchronet wrote it.
TEST(UpgradeAccess, SynchronetGetsModuserDatWheneverTheDoorFileIsWritten) {
  for (bool dry_run : {false, true}) {
    for (UpgradeMode mode : {UpgradeMode::kFull, UpgradeMode::kLimited}) {
      SimPcOptions o;
      o.environment = {"TARVANCE_HOST=synchronet"};
      SimPc sim(o);
      sim.dir.write("SFDOORS.DAT", sample_door_file());
      Settings s;
      s.dry_run = dry_run;
      s.limited_level = 7;
      s.limited_minutes = 15;
      upgrade(sim, s, mode);
      // Of the four combinations only a full upgrade in a dry run writes nothing.
      const bool written = !dry_run || mode == UpgradeMode::kLimited;
      std::string label = std::string(dry_run ? "dry run, " : "") +
                          (mode == UpgradeMode::kFull ? "full" : "limited");
      EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), sample_door_file()) << label;
      EXPECT_EQ(sim.dir.exists("MODUSER.DAT"), written) << label;
      EXPECT_EQ(sim.dir.exists("RNUser.LST"), written) << label;
      if (written) {
        // The second line is the new level: 7 as set above, or 10 from the default grant_level.
        EXPECT_EQ(sim.dir.read("MODUSER.DAT"),
                  mode == UpgradeMode::kFull ? "0\r\n10\r\n" : "0\r\n7\r\n")
            << label;
      }
    }
  }
}

// A level of 0 or below counts as not set up even with minutes given, and the visit ends before
// RNUser.LST is opened.
TEST(UpgradeAccess, LimitedAccessNotConfiguredWritesNothing) {
  for (int16_t level : {0, -5}) {
    SimPc sim;
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    Settings s;
    s.limited_level = level;
    s.limited_minutes = 15;
    UpgradeRun run = upgrade(sim, s, UpgradeMode::kLimited);
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), sample_door_file());
    EXPECT_FALSE(sim.dir.exists("RNUser.LST"));
    EXPECT_NE(run.screen.find("slot"), std::string::npos);  // reason 11 shows slot 18
  }
}

TEST(RecordVerifiedNumber, KeepsTrailingSpacesAndNeverStartsANewLine) {
  SimPc sim;
  // The control byte in the name must come out as "?", while the phone keeps its two trailing
  // spaces: verified_number_entry compares the whole phone, so a trimmed entry would not match
  // this caller again.
  sim.dir.write("SFDOORS.DAT", sample_door_file({{2, "EVIL\x01NAME"}, {31, "415-555-0123  "}}));
  upgrade(sim, Settings{}, UpgradeMode::kFull);
  EXPECT_EQ(sim.dir.read("RNUser.LST"), "415-555-0123  , EVIL?NAME\r\n");
}

}  // namespace
}  // namespace tarvance
