#pragma once
// host/ is Linux beneath the virtual PC: the clock, this event loop, the serial-line backends
// (a serial device, RFC 2217, ip232) with the sockets and Telnet they run on, code page 437 and
// child processes. It uses nothing of the other rooms but text/text.h, the system's Text value;
// pc/, terminal/ and sim/ stand on it. Failures come back as DOS error codes or a bool with the
// reason, never printed.
//
// The one wait of the program. Every pause and every polling loop sleeps here, in poll() on the
// registered descriptors and a signal descriptor, until its deadline or an event; events are
// handled inside the wait, which is where the virtual PC takes its interrupts.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "host/clock.h"

namespace tarvance {

class EventLoop {
 public:
  using FdHandler = std::function<void(short revents)>;
  using Callback = std::function<void()>;

  explicit EventLoop(Clock& clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Clock& clock() { return clock_; }
  int64_t now_us() const { return clock_.now_us(); }

  /// Watches a descriptor; the handler runs inside a wait when poll() reports it.
  int watch_fd(int fd, short events, FdHandler handler);
  void set_fd_events(int watch_id, short events);
  void unwatch_fd(int watch_id);

  /// Runs `callback` inside the first wait that reaches `at_us`.
  uint64_t add_timer(int64_t at_us, Callback callback);
  void cancel_timer(uint64_t timer_id);

  /// Runs before the loop sleeps and after every batch of events, in the order added (the
  /// interrupt controller dispatches here, and a UART then hands the line what the handler sent);
  /// returns whether it did anything. Gives an id for remove_after_events.
  int add_after_events(std::function<bool()> hook);
  void remove_after_events(int hook_id);
  /// Runs just before the loop sleeps; returns the latest time it wants to be woken, or
  /// kForever (the terminal front end redraws here).
  void add_before_sleep(std::function<int64_t()> hook) { before_sleep_.push_back(std::move(hook)); }

  /// Blocks SIGHUP, SIGTERM, SIGINT and SIGWINCH and receives them through a signal
  /// descriptor; `handler` runs inside a wait for each one (it may throw to end the program).
  void catch_signals(std::function<void(int signo)> handler);

  /// Whether the loop is handling events now (inside a wait), rather than the program running
  /// between waits.
  bool handling() const { return handling_ > 0; }

  /// Sleeps until `deadline_us`, handling every event that comes meanwhile.
  void run_until(int64_t deadline_us);
  /// Sleeps until the first event has been handled or `deadline_us` has passed.
  void run_once(int64_t deadline_us);
  /// Handles events until `done` holds or `deadline_us` has passed; whether `done` holds.
  bool wait_for(const std::function<bool()>& done, int64_t deadline_us);

 private:
  struct Watch {
    int fd;
    short events;
    FdHandler handler;
  };
  bool handle_events(int64_t deadline_us);
  bool run_after_events();

  Clock& clock_;
  std::map<int, Watch> watches_;
  int next_watch_id_ = 1;
  std::multimap<int64_t, std::pair<uint64_t, Callback>> timers_;
  uint64_t next_timer_id_ = 1;
  std::deque<std::pair<int, std::function<bool()>>> after_events_;  // a hook may add one
  int next_hook_id_ = 1;
  std::vector<std::function<int64_t()>> before_sleep_;
  int signal_fd_ = -1;
  std::function<void(int)> signal_handler_;
  std::vector<int> pending_signals_;
  int handling_ = 0;  // depth of handle_events (a handler may wait in turn)
  // The descriptors of one poll, kept between passes so that a pass allocates nothing.
  std::vector<pollfd> poll_fds_;
  std::vector<int> poll_ids_;
};

}  // namespace tarvance
