/*
 * Runs hand_to_spool on real files under a temporary directory, with an event loop on a simulated
 * clock, and checks the report, the files left behind and the time spent. The fixture makes the
 * outgoing directory only, so by default there is no verdict to wait for. A test that wants one
 * queues a timer playing smsd before it calls hand(), because hand() returns only with its report
 * and the timer has to fire while it waits.
 */
#include "phone/sms_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

namespace fs = std::filesystem;
// One second in the microseconds the loop and its clock count in.
constexpr int64_t kS = 1000000;

struct Spool {
  // The work directory is left out on purpose, so that hand_to_spool has to make it.
  Spool() : loop(clock) { fs::create_directories(outgoing()); }
  std::string outgoing() const { return dir.path() + "/sms/outgoing"; }
  std::string work() const { return dir.path() + "/sms/tarvance"; }
  std::vector<fs::path> files(const std::string& in) const {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(in)) out.push_back(f.path());
    return out;
  }
  DeliveryReport hand() { return hand_to_spool(loop, outgoing(), work(), "14155550123", text); }
  // smsd, `after_s` from now: moves the spool's file to `to` (sent or failed).
  void smsd_moves_to(const std::string& to, int after_s) {
    // Made at once, not when the timer fires: hand_to_spool looks for sent/ and failed/ right
    // after linking and does not wait when both are missing.
    fs::create_directories(dir.path() + "/sms/" + to);
    // `to` is captured by value because the timer runs after this function has returned.
    loop.add_timer(clock.now_us() + after_s * kS, [this, to] {
      // files() gives a finished list, so the renames do not disturb a directory still being read.
      for (const fs::path& f : files(outgoing())) {
        fs::rename(f, dir.path() + "/sms/" + to + "/" + f.filename().string());
      }
    });
  }

  // The order counts: `loop` is built on `clock`, so `clock` must be declared before it and
  // outlive it.
  testing::TempDir dir;
  SimClock clock;
  EventLoop loop;
  std::string text = "TARVANCE: your code is 481592.";
};

// The file smsd reads: the number without "+", a blank line, the text; whole, group-readable,
// and nothing left in the work directory.
TEST(SmsSpool, WritesAWholeFileIntoTheSpool) {
  Spool s;
  const DeliveryReport r = s.hand();
  EXPECT_EQ(r.delivery, Delivery::kHandedOn) << r.detail;
  const std::vector<fs::path> files = s.files(s.outgoing());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(r.detail, "handed to smsd as " + files[0].string());
  EXPECT_EQ(s.dir.read("sms/outgoing/" + files[0].filename().string()),
            "To: 14155550123\n\nTARVANCE: your code is 481592.\n");
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_TRUE(s.files(s.work()).empty());
  // The detail is meant for people to read, so the code must not turn up in it.
  EXPECT_EQ(r.detail.find("481592"), std::string::npos);
  // A second message never takes the first one's name.
  EXPECT_EQ(s.hand().delivery, Delivery::kHandedOn);
  EXPECT_EQ(s.files(s.outgoing()).size(), 2u);
}

// Where smsd keeps sent/ and failed/, its verdict is waited for, within a bound.
TEST(SmsSpool, WaitsForSmsdsVerdict) {
  {
    Spool s;
    s.smsd_moves_to("sent", 4);
    const DeliveryReport r = s.hand();
    EXPECT_EQ(r.delivery, Delivery::kDelivered) << r.detail;
    // The file moves at 4 s and is looked for every half second, so the verdict is in hand before
    // 5 s.
    EXPECT_LT(s.clock.now_us(), 5 * kS);
  }
  {
    Spool s;
    // Only failed/ exists here, which shows that one of the two directories is enough for the
    // wait.
    s.smsd_moves_to("failed", 2);
    const DeliveryReport r = s.hand();
    EXPECT_EQ(r.delivery, Delivery::kFailed);
    EXPECT_TRUE(r.detail.starts_with("smsd could not send it: ")) << r.detail;
  }
  {
    Spool s;
    fs::create_directories(s.dir.path() + "/sms/sent");  // smsd is not running
    const DeliveryReport r = s.hand();
    EXPECT_EQ(r.delivery, Delivery::kHandedOn);
    EXPECT_NE(r.detail.find("has not sent it in 60 seconds"), std::string::npos) << r.detail;
    // One second of slack over the bound: 61 s on the simulated clock.
    EXPECT_LE(s.clock.now_us(), (kSpoolResultWaitMs / 1000 + 1) * kS);
  }
}

TEST(SmsSpool, NamesWhatStopsIt) {
  Spool s;
  // mkdir then fails with EEXIST, which is let through, and it is the directory check after it
  // that refuses.
  s.dir.write("sms/tarvance", "a file where the work directory goes");
  DeliveryReport r = s.hand();
  EXPECT_EQ(r.delivery, Delivery::kFailed);
  EXPECT_EQ(r.detail, "SmsSpoolWork " + s.work() + " is not a directory");
  // The work path is still a file here, yet the spool is named, because the spool is checked
  // first.
  r = hand_to_spool(s.loop, s.dir.path() + "/nowhere", s.work(), "1", s.text);
  EXPECT_EQ(r.delivery, Delivery::kFailed);
  EXPECT_EQ(r.detail, "SmsSpool " + s.dir.path() + "/nowhere is not a directory");
  EXPECT_TRUE(s.files(s.outgoing()).empty());
}

}  // namespace
}  // namespace tarvance
