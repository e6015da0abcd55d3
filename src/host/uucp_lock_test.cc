#include "host/uucp_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::TempDir;

// The process id of a process that has ended (and been reaped): nothing runs under it, for a
// while at least, since process ids are handed out in turn.
pid_t dead_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

// A process that runs until it is killed.
struct LiveProcess {
  LiveProcess() : pid(fork()) {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~LiveProcess() {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }
  pid_t pid;
};

// A lock file as serial programs write it: the process id in ten characters and a newline.
std::string lock_text(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

TEST(UucpLock, TheNameIsTheDevicesUnderDevWithLinksFollowed) {
  EXPECT_EQ(uucp_lock_name("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(uucp_lock_name("/dev/pts/7"), "LCK..pts_7");
  TempDir dir;
  ASSERT_EQ(symlink("/dev/null", (dir.path() + "/modem").c_str()), 0);
  EXPECT_EQ(uucp_lock_name(dir.path() + "/modem"), "LCK..null");
}

TEST(UucpLock, AFreeDeviceIsLockedWithOurProcessIdAndFreedAgain) {
  TempDir dir;
  std::string error;
  {
    std::unique_ptr<UucpLock> lock = UucpLock::take("/dev/ttyS0", error, dir.path());
    ASSERT_TRUE(lock) << error;
    EXPECT_EQ(lock->path(), dir.path() + "/LCK..ttyS0");
    EXPECT_EQ(dir.read("LCK..ttyS0"), lock_text(getpid()));
    struct stat st;
    ASSERT_EQ(stat(lock->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  EXPECT_FALSE(dir.exists("LCK..ttyS0"));
  EXPECT_FALSE(dir.exists("LTMP." + std::to_string(getpid())));
}

// Whatever is in the lock file: a dead process's id in either form, nothing readable, a live
// process's, our own.
TEST(UucpLock, ALockIsTakenOverOnlyWhenItsProcessIsGone) {
  LiveProcess live;
  const pid_t dead = dead_pid();
  int binary_dead = dead;
  const struct {
    const char* what;
    std::string content;
    bool taken;
    pid_t holder;  // reported while held
  } cases[] = {
      {"a dead process's", lock_text(dead), true, 0},
      {"a dead process's, as a binary int", std::string(reinterpret_cast<char*>(&binary_dead), 4),
       true, 0},
      {"no process id", "garbage\n", true, 0},
      {"nothing", "", true, 0},
      {"a live process's", lock_text(live.pid), false, live.pid},
      {"a live process's, without padding", std::to_string(live.pid) + "\n", false, live.pid},
      // Four bytes, as long as a binary int: a live process's short id (init's) in ASCII.
      {"a live process's in four bytes", "  1\n", false, 1},
      {"ours", lock_text(getpid()), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("LCK..ttyS1", c.content);
    std::string error;
    pid_t holder = -1;
    std::unique_ptr<UucpLock> lock = UucpLock::take("/dev/ttyS1", error, dir.path(), &holder);
    EXPECT_EQ(lock != nullptr, c.taken) << error;
    EXPECT_EQ(holder, c.holder);
    if (c.taken) {
      EXPECT_EQ(dir.read("LCK..ttyS1"), lock_text(getpid()));
    } else {
      EXPECT_EQ(error, dir.path() + "/LCK..ttyS1 is held by process " + std::to_string(c.holder));
      EXPECT_EQ(dir.read("LCK..ttyS1"), c.content);  // left alone
    }
    lock.reset();
    EXPECT_EQ(dir.exists("LCK..ttyS1"), !c.taken);
  }
}

// A lock another process took after ours (ours was removed by hand, say) is not ours to remove.
TEST(UucpLock, ALockTakenByAnotherMeanwhileIsLeftToIt) {
  TempDir dir;
  LiveProcess other;
  std::string error;
  std::unique_ptr<UucpLock> lock = UucpLock::take("/dev/ttyS2", error, dir.path());
  ASSERT_TRUE(lock) << error;
  dir.write("LCK..ttyS2", lock_text(other.pid));
  lock.reset();
  EXPECT_EQ(dir.read("LCK..ttyS2"), lock_text(other.pid));
}

TEST(UucpLock, ADirectoryWhereNoLockCanBeMadeIsNamed) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(UucpLock::take("/dev/ttyS0", error, dir.path() + "/missing"));
  EXPECT_EQ(error,
            "cannot make a lock file in " + dir.path() + "/missing: No such file or directory");
}

// A directory this user may not write in. The superuser may write in any, so the lock is taken
// by a child that becomes nobody in a directory of root's.
TEST(UucpLock, ADirectoryThisUserMayNotWriteInIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "a directory of another user's is made only as root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string why;
    bool refused = !UucpLock::take("/dev/ttyS0", why, dir.path()) &&
                   why == "cannot make a lock file in " + dir.path() + ": Permission denied";
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(dir.exists("LCK..ttyS0"));
}

// Waiting in line, on the simulated clock: a lock freed while we wait is taken then, and one
// that is not is given up when the wait is over.
TEST(UucpLock, WaitingInLineTakesTheLockWhenItIsFreedOrGivesUpInTime) {
  TempDir dir;
  SimClock clock;
  EventLoop loop(clock);
  LiveProcess holder;
  dir.write("LCK..ttyS3", lock_text(holder.pid));
  std::string error;
  int64_t start = loop.now_us();
  EXPECT_FALSE(UucpLock::take_waiting(loop, "/dev/ttyS3", 2000, error, dir.path()));
  EXPECT_EQ(loop.now_us() - start, 2000000);
  EXPECT_EQ(error, dir.path() + "/LCK..ttyS3 is held by process " + std::to_string(holder.pid));

  start = loop.now_us();
  loop.add_timer(start + 1200000, [&] { unlink((dir.path() + "/LCK..ttyS3").c_str()); });
  std::unique_ptr<UucpLock> lock =
      UucpLock::take_waiting(loop, "/dev/ttyS3", 5000, error, dir.path());
  ASSERT_TRUE(lock) << error;
  EXPECT_EQ(loop.now_us() - start, 1500000);  // the first look after the holder let go
  EXPECT_EQ(dir.read("LCK..ttyS3"), lock_text(getpid()));
}

}  // namespace
}  // namespace tarvance
