#include "phone/code_limits.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/clock.h"
#include "host/event_loop.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

constexpr int64_t kT = 1700000000;  // a moment on the wall clock
const std::string kNumber = "14155550123", kOther = "14155550199";

struct Counts {
  Counts(CodeLimitSettings s = {}) : loop(clock), limits(loop, dir.path(), s) {}
  CodeRefusal send(const std::string& number, int user, int64_t at) {
    CodeRefusal r;
    CodeCounts c;
    std::string error;
    EXPECT_TRUE(limits.take_send(number, user, at, r, c, error)) << error;
    return r;
  }
  int wrong(const std::string& number, int user, int64_t at) {
    int w = 0;
    std::string error;
    EXPECT_TRUE(limits.add_wrong_entry(number, user, at, w, error)) << error;
    return w;
  }
  SimClock clock;
  EventLoop loop;
  testing::TempDir dir;
  CodeLimits limits;
};

// Each limit, reached and then passed once its window has gone by.
TEST(CodeLimits, EachLimitAndItsWindow) {
  Counts c;
  EXPECT_EQ(c.send(kNumber, 1, kT), CodeRefusal::kNone);
  EXPECT_EQ(c.send(kNumber, 2, kT + kCodeSpacingS - 1), CodeRefusal::kRecent);
  EXPECT_EQ(c.send(kNumber, 2, kT + kCodeSpacingS), CodeRefusal::kNone);
  EXPECT_EQ(c.send(kNumber, 3, kT + 2 * kCodeSpacingS), CodeRefusal::kNone);
  EXPECT_EQ(c.send(kNumber, 4, kT + 3 * kCodeSpacingS), CodeRefusal::kNumberDay);
  // 24 hours after the first, that one no longer counts.
  EXPECT_EQ(c.send(kNumber, 4, kT + kCodeDayS - 1), CodeRefusal::kNumberDay);
  EXPECT_EQ(c.send(kNumber, 4, kT + kCodeDayS), CodeRefusal::kNone);

  Counts u;  // per user, over different numbers
  EXPECT_EQ(u.send("1000", 9, kT), CodeRefusal::kNone);
  EXPECT_EQ(u.send("1001", 9, kT + 1), CodeRefusal::kNone);
  EXPECT_EQ(u.send("1002", 9, kT + 2), CodeRefusal::kNone);
  EXPECT_EQ(u.send("1003", 9, kT + 3), CodeRefusal::kUserDay);
  EXPECT_EQ(u.send("1003", 8, kT + 3), CodeRefusal::kNone);

  Counts b(CodeLimitSettings{3, 3, 4});  // the BBS's daily cap
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.send(std::to_string(2000 + i), i, kT + i), CodeRefusal::kNone);
  EXPECT_EQ(b.send("2009", 9, kT + 9), CodeRefusal::kBbsDay);
  EXPECT_EQ(b.send("2009", 9, kT + kCodeDayS), CodeRefusal::kNone);
}

// Wrong entries count per user and per number across codes and visits, and a new code never
// clears them: at three in 24 hours no code is sent.
TEST(CodeLimits, WrongEntriesOutliveTheirCode) {
  Counts c;
  EXPECT_EQ(c.send(kNumber, 1, kT), CodeRefusal::kNone);
  EXPECT_EQ(c.wrong(kNumber, 1, kT + 60), 1);
  EXPECT_EQ(c.wrong(kNumber, 1, kT + 70), 2);
  EXPECT_EQ(c.send(kNumber, 1, kT + kCodeSpacingS), CodeRefusal::kNone);
  EXPECT_EQ(c.wrong(kNumber, 1, kT + kCodeSpacingS + 60), 3);
  EXPECT_EQ(c.send(kOther, 1, kT + 3 * kCodeSpacingS), CodeRefusal::kWrongEntries) << "by user";
  EXPECT_EQ(c.send(kNumber, 5, kT + 3 * kCodeSpacingS), CodeRefusal::kWrongEntries) << "by number";
  EXPECT_EQ(c.send(kOther, 5, kT + 3 * kCodeSpacingS), CodeRefusal::kNone);
  EXPECT_EQ(c.send(kNumber, 1, kT + kCodeDayS + 61), CodeRefusal::kNone) << "the day gone by";
}

// The file is whole after each change, drops what is older than a day, skips lines it cannot
// read, and a lock held by another node beyond the wait refuses rather than guesses.
TEST(CodeLimits, TheFileAndItsLock) {
  Counts c;
  std::ofstream(c.limits.file_path()) << "S " << kT - kCodeDayS << " " << kNumber << " 1\n"
                                      << "garbage line\nS 12 34\n"
                                      << "S " << kT - 5 << " " << kNumber << " 1\n";
  EXPECT_EQ(c.send(kNumber, 2, kT), CodeRefusal::kRecent);
  EXPECT_EQ(c.send(kOther, 2, kT), CodeRefusal::kNone);
  EXPECT_EQ(c.dir.read("RNCodes.DAT"),
            "S " + std::to_string(kT - 5) + " " + kNumber + " 1\nS " + std::to_string(kT) + " " +
                kOther + " 2\n");
  EXPECT_FALSE(std::filesystem::exists(c.dir.path() + "/RNCodes.NEW"));

  const int other_node = open((c.dir.path() + "/RNCodes.LCK").c_str(), O_RDWR);
  ASSERT_GE(other_node, 0);
  ASSERT_EQ(flock(other_node, LOCK_EX), 0);
  CodeRefusal r;
  CodeCounts counts;
  std::string error;
  const int64_t before = c.clock.now_us();
  EXPECT_FALSE(c.limits.take_send("1999", 3, kT + 1, r, counts, error));
  EXPECT_NE(error.find("held by another node"), std::string::npos) << error;
  EXPECT_GE(c.clock.now_us() - before, kCountsLockWaitMs * 1000);
  close(other_node);
  EXPECT_EQ(c.send("1999", 3, kT + 1), CodeRefusal::kNone);
}

}  // namespace
}  // namespace tarvance
