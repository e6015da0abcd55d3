#pragma once
// Waking the event loop when a serial device's modem lines change, without polling them. The
// kernel has no descriptor for such a change, only an ioctl that blocks until one (TIOCMIWAIT),
// so one thread of this watch blocks there and wakes the loop through an eventfd. The lines are
// read by the loop's own thread when it wakes, never by the watch's.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvance {

class EventLoop;

class ModemLineWatch {
 public:
  /// What one blocking wait for a change ended with.
  enum class Wait {
    kChanged,      // a line changed (or may have)
    kInterrupted,  // a signal ended the wait (EINTR)
    kUnsupported,  // the device cannot wait for a change (the watch then ends)
  };

  /// Starts a thread that calls `wait_change` over and over; `on_change` runs inside a wait of
  /// `loop`, on its thread, after each change it reported, and `on_unsupported` (once) when it
  /// reported kUnsupported. `wait_change` must return kInterrupted when a signal arrives.
  ModemLineWatch(EventLoop& loop, std::function<Wait()> wait_change,
                 std::function<void()> on_change, std::function<void()> on_unsupported);
  /// Ends the thread (a signal interrupts its wait) and waits for it.
  ~ModemLineWatch();
  ModemLineWatch(const ModemLineWatch&) = delete;
  ModemLineWatch& operator=(const ModemLineWatch&) = delete;

  /// Whether the thread runs (false when the host would not give it or its eventfd).
  bool started() const { return watch_id_ != 0 || thread_.joinable(); }

 private:
  void run();
  void on_ready();

  EventLoop& loop_;
  std::function<Wait()> wait_change_;
  std::function<void()> on_change_;
  std::function<void()> on_unsupported_;
  int event_fd_ = -1;
  int watch_id_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unsupported_{false};
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;  // under mutex_
  std::thread thread_;
};

/// One wait of a serial device's modem lines (DCD, CTS, DSR, RI) with TIOCMIWAIT. `last_count`
/// belongs to the calling thread: it carries the device's change counts (TIOCGICOUNT) from one
/// wait to the next, so that a change between two waits is reported at once, not lost.
ModemLineWatch::Wait wait_for_modem_lines(int fd, long long& last_count);

}  // namespace tarvance
