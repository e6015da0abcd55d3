// Implementation details: the lock is written in the HDB UUCP form, the process id as ten
// characters right-aligned and a newline, into a file of its own in the lock directory, which
// link() then puts in place under the lock's name: the name appears whole or not at all, and
// of two programs that race for it exactly one gets it. A lock file that is there is read in
// either form programs write (ASCII, or the old binary int); its process lives when kill(pid,
// 0) finds it (EPERM too: another user's). One without a readable process id cannot be anyone's
// and is stale.

#include "host/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/event_loop.h"

namespace tarvance {

namespace {

enum class Attempt { kTaken, kHeld, kFailed };

// The process id a lock file holds; 0 when it holds none that can be read.
pid_t lock_holder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  // The ASCII form first: "579\n" is four bytes too, as long as the old binary int.
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  while (end != nullptr && (*end == ' ' || *end == '\n' || *end == '\r')) ++end;
  if (end != text && end != nullptr && *end == '\0' && pid > 0 && pid <= INT_MAX)
    return static_cast<pid_t>(pid);
  if (n == static_cast<ssize_t>(sizeof(int))) {
    int binary;
    std::memcpy(&binary, text, sizeof binary);
    if (binary > 0) return binary;
  }
  return 0;
}

bool process_lives(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

Attempt try_once(const std::string& path, const std::string& directory, std::string& error,
                 pid_t& holder) {
  const pid_t self = getpid();
  const std::string temporary = directory + "/LTMP." + std::to_string(self);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier run that had our process id: nobody else writes this name.
    unlink(temporary.c_str());
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    error = "cannot make a lock file in " + directory + ": " + std::strerror(errno);
    return Attempt::kFailed;
  }
  char text[16];
  int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(self));
  const bool written = write(fd, text, static_cast<size_t>(length)) == length;
  const int write_errno = errno;
  close(fd);
  if (!written) {
    unlink(temporary.c_str());
    error = "cannot write a lock file in " + directory + ": " + std::strerror(write_errno);
    return Attempt::kFailed;
  }
  Attempt result = Attempt::kFailed;
  for (int round = 0; round < 2; ++round) {
    if (link(temporary.c_str(), path.c_str()) == 0) {
      result = Attempt::kTaken;
      break;
    }
    if (errno != EEXIST) {
      error = "cannot make " + path + ": " + std::strerror(errno);
      result = Attempt::kFailed;
      break;
    }
    holder = lock_holder(path);
    if (holder == self) {
      result = Attempt::kTaken;
      break;
    }
    if (holder != 0 && process_lives(holder)) {
      error = path + " is held by process " + std::to_string(holder);
      result = Attempt::kHeld;
      break;
    }
    // Stale: its process is gone. Another program may remove it and take the lock meanwhile;
    // the second round's link() then finds that one.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove the stale lock " + path + ": " + std::strerror(errno);
      result = Attempt::kFailed;
      break;
    }
    error = path + " was taken by another process meanwhile";
    result = Attempt::kHeld;
  }
  unlink(temporary.c_str());
  if (result == Attempt::kTaken) error.clear();
  return result;
}

}  // namespace

std::string uucp_lock_name(const std::string& device) {
  std::string name = device;
  if (char* real = realpath(device.c_str(), nullptr)) {
    name = real;
    std::free(real);
  }
  if (name.starts_with("/dev/")) name.erase(0, 5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

std::unique_ptr<UucpLock> UucpLock::take(const std::string& device, std::string& error,
                                         const std::string& directory, pid_t* holder) {
  const std::string path = directory + "/" + uucp_lock_name(device);
  pid_t found = 0;
  error.clear();
  const Attempt a = try_once(path, directory, error, found);
  if (holder != nullptr) *holder = a == Attempt::kHeld && process_lives(found) ? found : 0;
  if (a != Attempt::kTaken) return nullptr;
  return std::unique_ptr<UucpLock>(new UucpLock(path));
}

std::unique_ptr<UucpLock> UucpLock::take_waiting(EventLoop& loop, const std::string& device,
                                                 int64_t wait_ms, std::string& error,
                                                 const std::string& directory,
                                                 const std::function<void()>& each_wait) {
  const std::string path = directory + "/" + uucp_lock_name(device);
  const int64_t deadline = loop.now_us() + wait_ms * 1000;
  for (;;) {
    pid_t found = 0;
    error.clear();
    const Attempt a = try_once(path, directory, error, found);
    if (a == Attempt::kTaken) return std::unique_ptr<UucpLock>(new UucpLock(path));
    if (a == Attempt::kFailed || loop.now_us() >= deadline) return nullptr;
    loop.run_until(std::min(deadline, loop.now_us() + kRetryMs * 1000));
    if (each_wait) each_wait();
  }
}

UucpLock::~UucpLock() {
  if (lock_holder(path_) == getpid()) unlink(path_.c_str());
}

}  // namespace tarvance
