#include "tools/frontend/modem_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "line_peers.h"
#include "temp_dir.h"

namespace tarvance::frontend {
namespace {

// Whether a process that is not the superuser (who may open a device held with TIOCEXCL all
// the same) can open `path` now.
bool others_may_open(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A serial device is the front end's alone while it has it: its UUCP lock is taken (and held
// across the line's opens), and no other program can open it.
TEST(ModemLine, ADeviceIsLockedAndHeldExclusively) {
  testing::Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  ASSERT_EQ(chmod(pty.slave_path.c_str(), 0666), 0);
  testing::TempDir locks;
  const std::string lock_file = locks.path() + "/" + uucp_lock_name(pty.slave_path);
  SimClock clock;
  EventLoop loop(clock);
  std::unique_ptr<UucpLock> lock;
  std::string error;
  {
    std::unique_ptr<SerialLine> line =
        open_modem_line(loop, pty.slave_path, locks.path(), lock, error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), lock_file);
    EXPECT_FALSE(others_may_open(pty.slave_path));
  }
  // Closed, the device is free again, and the lock stays the front end's for the next open.
  EXPECT_TRUE(others_may_open(pty.slave_path));
  struct stat st;
  EXPECT_EQ(stat(lock_file.c_str(), &st), 0);
  lock.reset();
  EXPECT_NE(stat(lock_file.c_str(), &st), 0);
}

TEST(ModemLine, ADeviceAnotherProgramHasLockedIsNotOpened) {
  testing::Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  ASSERT_EQ(chmod(pty.slave_path.c_str(), 0666), 0);
  testing::TempDir locks;
  pid_t holder = fork();
  if (holder == 0) {
    pause();
    _exit(0);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
  locks.write(uucp_lock_name(pty.slave_path), text);
  SimClock clock;
  EventLoop loop(clock);
  std::unique_ptr<UucpLock> lock;
  std::string error;
  EXPECT_FALSE(open_modem_line(loop, pty.slave_path, locks.path(), lock, error));
  EXPECT_EQ(error, locks.path() + "/" + uucp_lock_name(pty.slave_path) + " is held by process " +
                       std::to_string(holder));
  EXPECT_FALSE(lock);
  EXPECT_TRUE(others_may_open(pty.slave_path));  // never opened
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Its process gone, the lock is stale, and the front end takes it.
  EXPECT_TRUE(open_modem_line(loop, pty.slave_path, locks.path(), lock, error)) << error;
}

// A network line has no lock of its own to take.
TEST(ModemLine, ANetworkLineTakesNoLock) {
  SimClock clock;
  EventLoop loop(clock);
  std::unique_ptr<UucpLock> lock;
  std::string error;
  EXPECT_FALSE(open_modem_line(loop, "rfc2217://127.0.0.1:1", "/nonexistent", lock, error));
  EXPECT_FALSE(lock);
  EXPECT_NE(error.find("cannot connect to 127.0.0.1:1"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvance::frontend
