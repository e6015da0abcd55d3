#include "host/modem_line_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/clock.h"
#include "host/event_loop.h"
#include "line_peers.h"

namespace tarvance {
namespace {

constexpr int64_t kTimeoutUs = 5000000;

// A device stand-in for the watch's thread: its wait blocks in read() on a pipe, as the real
// one blocks in TIOCMIWAIT, and ends as that does: a byte "c" is a change, "u" a device that
// cannot wait, and a signal EINTR.
class PipeDevice {
 public:
  PipeDevice() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeDevice() {
    close(fds_[0]);
    close(fds_[1]);
  }
  ModemLineWatch::Wait wait() {
    char c;
    ssize_t n = read(fds_[0], &c, 1);
    if (n < 0 && errno == EINTR) return ModemLineWatch::Wait::kInterrupted;
    return n == 1 && c == 'c' ? ModemLineWatch::Wait::kChanged : ModemLineWatch::Wait::kUnsupported;
  }
  void put(char c) { ASSERT_EQ(write(fds_[1], &c, 1), 1); }
  bool open() const { return fds_[0] >= 0; }

 private:
  int fds_[2];
};

TEST(ModemLineWatch, EachChangeWakesTheLoopAndIsReadOnItsThread) {
  PipeDevice device;
  ASSERT_TRUE(device.open());
  RealClock clock;
  EventLoop loop(clock);
  const std::thread::id loop_thread = std::this_thread::get_id();
  int changes = 0;
  bool on_loop_thread = true, unsupported = false;
  {
    ModemLineWatch watch(
        loop, [&] { return device.wait(); },
        [&] {
          ++changes;
          on_loop_thread &= std::this_thread::get_id() == loop_thread;
        },
        [&] { unsupported = true; });
    ASSERT_TRUE(watch.started());
    for (int round = 1; round <= 3; ++round) {
      device.put('c');
      EXPECT_TRUE(loop.wait_for([&] { return changes >= round; }, clock.now_us() + kTimeoutUs))
          << "change " << round << " never woke the loop";
    }
    // Nothing else wakes it: with no change it sleeps to its deadline.
    EXPECT_FALSE(loop.wait_for([&] { return changes > 3; }, clock.now_us() + 100000));
    // Leaving the scope ends the thread while it is blocked in its wait.
  }
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(on_loop_thread);
  EXPECT_FALSE(unsupported);
}

TEST(ModemLineWatch, ADeviceThatCannotWaitIsHandedBackToTheLoop) {
  PipeDevice device;
  ASSERT_TRUE(device.open());
  RealClock clock;
  EventLoop loop(clock);
  int unsupported = 0;
  ModemLineWatch watch(
      loop, [&] { return device.wait(); }, [] {}, [&] { ++unsupported; });
  device.put('u');
  EXPECT_TRUE(loop.wait_for([&] { return unsupported > 0; }, clock.now_us() + kTimeoutUs));
  // The thread has ended: a later byte reaches nobody.
  device.put('c');
  loop.run_until(clock.now_us() + 100000);
  EXPECT_EQ(unsupported, 1);
}

TEST(ModemLineWatch, AWaitThatASignalEndsIsTakenUpAgain) {
  PipeDevice device;
  ASSERT_TRUE(device.open());
  RealClock clock;
  EventLoop loop(clock);
  int waits = 0, changes = 0;
  ModemLineWatch watch(
      loop,
      [&] {
        // The first wait ends as a signal ends it; the watch must wait again, not report.
        return ++waits == 1 ? ModemLineWatch::Wait::kInterrupted : device.wait();
      },
      [&] { ++changes; }, [] {});
  device.put('c');
  EXPECT_TRUE(loop.wait_for([&] { return changes > 0; }, clock.now_us() + kTimeoutUs));
  EXPECT_EQ(changes, 1);
}

// The tests have no device with modem lines (a pty has none), so the real wait is shown only
// where it cannot wait: there it gives way at once, so that the line is read by polling.
TEST(WaitForModemLines, ADeviceWithoutModemLinesCannotWait) {
  testing::Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  int fd = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  long long count = -1;
  EXPECT_EQ(wait_for_modem_lines(fd, count), ModemLineWatch::Wait::kUnsupported);
  close(fd);
}

}  // namespace
}  // namespace tarvance
