#pragma once
// The lock file by which the serial programs of a Linux system share a serial device: before a
// program opens /dev/ttyS0 it creates /var/lock/LCK..ttyS0 holding its process id, and any
// other program that finds the file there leaves the device alone while that process lives.
// A lock whose process has gone is stale, and is taken over.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvance {

class EventLoop;

/// Where the lock files of serial devices are kept.
inline constexpr const char* kUucpLockDirectory = "/var/lock";

class UucpLock {
 public:
  /// How often a lock held by another process is looked at again while waiting in line.
  static constexpr int64_t kRetryMs = 500;

  /// Takes the lock on `device` in `directory`: the lock file is made with this process's id,
  /// a stale one (its process gone, or no process id in it) removed first, and one that holds
  /// this process's own id kept. Null with the reason in `error` when another process that
  /// still runs holds it (its id, when `holder` is given, in `*holder`) or the file cannot be
  /// made.
  static std::unique_ptr<UucpLock> take(const std::string& device, std::string& error,
                                        const std::string& directory = kUucpLockDirectory,
                                        pid_t* holder = nullptr);
  /// Takes the lock as take() does, waiting in the event loop for up to `wait_ms` while another
  /// process holds it, looking again every kRetryMs; null with the reason in `error` when it
  /// was not freed in time or cannot be made. `each_wait`, when given, is called after each
  /// look (where a program watches its caller while it waits in line; it may throw).
  static std::unique_ptr<UucpLock> take_waiting(EventLoop& loop, const std::string& device,
                                                int64_t wait_ms, std::string& error,
                                                const std::string& directory = kUucpLockDirectory,
                                                const std::function<void()>& each_wait = {});
  /// Removes the lock file, unless another process has taken it meanwhile.
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit UucpLock(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

/// The lock file's name for `device`: "LCK.." and the device's name under /dev, symbolic links
/// followed (so /dev/serial/by-id/... locks the device it names), "/" written as "_".
std::string uucp_lock_name(const std::string& device);

}  // namespace tarvance
