#pragma once
// Another program's exclusive lock on a file (another node's append, a sysop's editor that keeps
// the file open): flock() through an open file of its own, which conflicts with the door's
// opens of the file even inside one process, until it is released.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace tarvance::testing {

class OtherProgramsLock {
 public:
  /// Takes the lock on `path`, creating the file when it is missing.
  explicit OtherProgramsLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~OtherProgramsLock() { release(); }
  OtherProgramsLock(const OtherProgramsLock&) = delete;
  OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace tarvance::testing
