/*
 * Checks the log through its effect on disk: a body runs inside a simulated visit, and the files
 * in that PC's directory are compared once the visit is over. No test calls the merge itself,
 * because the end of the visit sets it off. Tarvance.Log is therefore examined after run_in_visit
 * returns, while checks inside a body see the state before that visit's merge.
 */
#include "files/activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/start_up.h"
#include "files/door_file.h"
#include "harness.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

Settings logging() {
  Settings s;
  s.logging_enabled = true;
  return s;
}

// Seconds are dropped, not rounded, so 9:05:59 gives 09:05. The year is the count from 1900 and is
// not cut to two digits: 2000 gives 100 and 2024 gives 124.
TEST(ActivityLog, TimeAndDateTexts) {
  struct Case {
    LocalTime at;
    const char* time;
    const char* date;
  };
  const Case cases[] = {
      {{1992, 3, 7, 9, 5, 59, 0}, "09:05", "3/7/92"},
      {{1999, 12, 25, 0, 0, 0, 0}, "00:00", "12/25/99"},
      {{1999, 12, 31, 23, 59, 0, 0}, "23:59", "12/31/99"},
      {{2000, 1, 1, 12, 30, 0, 0}, "12:30", "1/1/100"},
      {{2024, 7, 4, 7, 0, 0, 0}, "07:00", "7/4/124"},
  };
  for (const Case& c : cases) {
    SimPcOptions options;
    options.start = c.at;
    SimPc sim(options);
    run_in_visit(sim, Settings(), [&](Visit& v) {
      EXPECT_EQ(time_text(v).str(), c.time);
      EXPECT_EQ(date_text(v).str(), c.date);
    });
  }
}

TEST(ActivityLog, TheVisitLineOfAFortyCharacterName) {
  SimPcOptions options;
  options.start = LocalTime{1999, 12, 31, 23, 7, 0, 0};
  SimPc sim(options);
  // 40 is the longest name the door file's second line yields. With the 36 characters that follow
  // it the log line comes to 76, so the merge's cut at 80 leaves it whole.
  const std::string name(40, 'N');
  // The lines absent after the third are read as empty, and an empty number line counts as 0, so
  // this short file is accepted.
  sim.dir.write("SFDOORS.DAT", "1\r\n" + name + "\r\nPW\r\n");
  auto r = run_in_visit(sim, logging(), [](Visit& v) {
    // The log has to be open first: read_door_file writes the visit line, and log_write_line drops
    // what comes before the opening.
    open_temp_log(v);
    read_door_file(v);
  });
  EXPECT_EQ(r.exit_code, 0);
  const std::string line = name + ":  ran Tarvance at 23:07 on 12/31/99";
  EXPECT_EQ(line.size(), 76u);
  EXPECT_EQ(sim.dir.read("Tarvance.Log"), "\r\n" + line + "\r\n");
  EXPECT_FALSE(sim.dir.exists("RNTemp.Log"));
}

TEST(ActivityLog, TheMergeCutsLinesTo80AndAppends) {
  SimPc sim;
  sim.dir.write("Tarvance.Log", "earlier visit\r\n");
  sim.dir.write("RNTemp.Log", "left over from a visit that failed\r\n");
  const std::string slot2(200, 's');
  run_in_visit(sim, logging(), [&](Visit& v) {
    open_temp_log(v);  // empties the old temporary log
    // This text reaches the log through the ending for kReasonBadNumber, behind an indent of six
    // spaces.
    v.message_slots[1] = Text(slot2);
    log_write_line(v, Text());
    log_write_line(v, "JOHN SMITH:  ran Tarvance at 14:00 on 3/7/92");
    // Enough lines that the temporary log goes to the disk in several blocks.
    for (int i = 0; i < 10; ++i) log_write_line(v, indent + "Phone was busy on attempt # 1.");
    terminate_visit(v, kReasonBadNumber);
  });
  std::string want = "earlier visit\r\n\r\nJOHN SMITH:  ran Tarvance at 14:00 on 3/7/92\r\n";
  // Ten lines of 38 bytes make 380, more than two blocks of 128. The unfilled last block can be
  // read by the merge only because the log is flushed first.
  for (int i = 0; i < 10; ++i) want += "      Phone was busy on attempt # 1.\r\n";
  // 6 spaces and 74 letters fill the 80 characters; the other 126 letters are dropped and do not
  // run on into a second line.
  want += "      " + std::string(74, 's') + "\r\n";
  EXPECT_EQ(sim.dir.read("Tarvance.Log"), want);
  EXPECT_FALSE(sim.dir.exists("RNTemp.Log"));
}

TEST(ActivityLog, MergedTextStartsAtACtrlZInThePermanentLog) {
  SimPc sim;
  sim.dir.write("tarvance.log", "edited elsewhere\r\n\x1A");
  run_in_visit(sim, logging(), [](Visit& v) {
    open_temp_log(v);
    log_write_line(v, "new line");
  });
  EXPECT_EQ(sim.dir.read("tarvance.log"), "edited elsewhere\r\nnew line\r\n");
  // The same file, under the name it already had; the temporary log is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ActivityLog, AnEndingAfterTheLogOpenedMergesNothingButCreatesTheLog) {
  SimPc sim;  // no MESSAGES.TXT: reason 12 right after the log is opened
  auto r = run_in_visit(sim, logging(), [](Visit& v) { start_up(v); });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(sim.dir.exists("Tarvance.Log"));
  // Appending creates the permanent log even when there is nothing to copy.
  EXPECT_EQ(sim.dir.read("Tarvance.Log"), "");
  EXPECT_FALSE(sim.dir.exists("RNTemp.Log"));
}

TEST(ActivityLog, AFailedMergeEndsWithItsCodeAndKeepsTheTemporaryLog) {
  SimPc sim;
  // A directory under the log's name makes the append fail, before the merge gets as far as
  // erasing the temporary log.
  std::filesystem::create_directory(sim.dir.path() + "/Tarvance.Log");
  auto r = run_in_visit(sim, logging(), [](Visit& v) {
    open_temp_log(v);
    log_write_line(v, "a line");
  });
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(sim.dir.read("RNTemp.Log"), "a line\r\n");
}

TEST(ActivityLog, WithLoggingOffNoLogFileIsTouched) {
  SimPc sim;
  sim.dir.write("RNTemp.Log", "old temp");
  // Without this file start_up would end the visit before the door file is read.
  sim.dir.write("MESSAGES.TXT", "m\r\n");
  sim.dir.write("SFDOORS.DAT", "1\r\nJOHN SMITH\r\n");
  // The time is compared as well as the contents, since a rewrite with the same bytes would show
  // only there.
  const auto before = std::filesystem::last_write_time(sim.dir.path() + "/RNTemp.Log");
  auto r = run_in_visit(sim, Settings(), [](Visit& v) {
    start_up(v);
    read_door_file(v);
    EXPECT_FALSE(temp_log_open(v));
    log_write_line(v, "nothing");
    terminate_visit(v, kReasonAlreadyValidated);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sim.dir.read("RNTemp.Log"), "old temp");
  EXPECT_EQ(std::filesystem::last_write_time(sim.dir.path() + "/RNTemp.Log"), before);
  EXPECT_FALSE(sim.dir.exists("Tarvance.Log"));
}

// Two nodes whose data directory is the same: each keeps its own temporary log while its visit
// runs, and the merges bring every line of both into Tarvance.Log.
TEST(ActivityLog, NodesSharingADataDirectoryKeepTheirOwnTemporaryLogs) {
  testing::TempDir shared;
  SimPc first, second;
  // The separator is needed because file names are joined straight onto data_dir.
  Text data_dir = Text(shared.path()) + "\\";
  run_in_visit(first, logging(), [&](Visit& a) {
    a.data_dir = data_dir;
    open_temp_log(a);
    log_write_line(a, "node 1 begins");
    // Nesting the second visit keeps the first node's log held throughout, so the second must take
    // RNTemp2.Log.
    run_in_visit(second, logging(), [&](Visit& b) {
      b.data_dir = data_dir;
      open_temp_log(b);
      log_write_line(b, "node 2 visit");
    });  // node 2 ends and merges while node 1 is still on line
    EXPECT_TRUE(shared.exists("RNTemp.Log"));
    EXPECT_FALSE(shared.exists("RNTemp2.Log"));
    log_write_line(a, "node 1 ends");
  });
  // Lines stand in order of merging, not of writing: node 2 ended first.
  EXPECT_EQ(shared.read("Tarvance.Log"), "node 2 visit\r\nnode 1 begins\r\nnode 1 ends\r\n");
  EXPECT_FALSE(shared.exists("RNTemp.Log"));
}

TEST(ActivityLog, AControlCharacterNeverEndsALogLine) {
  SimPc sim;
  run_in_visit(sim, logging(), [](Visit& v) {
    open_temp_log(v);
    log_write_line(v, Text("NAME\rWITH\nBREAKS\x1a AND\x1b[2J verified"));
  });
  // Each control character becomes one question mark, so the length stays the same.
  EXPECT_EQ(sim.dir.read("Tarvance.Log"), "NAME?WITH?BREAKS? AND?[2J verified\r\n");
}

}  // namespace
}  // namespace tarvance
