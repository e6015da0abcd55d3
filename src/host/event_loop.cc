// Implementation details: one pass builds the pollfd list from the watches, asks the before-sleep
// hooks how long it may sleep, sleeps in the clock's wait, then runs ready descriptors, due
// timers (in time order, including timers they add for the same moment) and the after-events
// hooks, in the order they were added (the interrupt controller's first, then each UART's,
// which hands its line what the handler sent). Signals are read from a signalfd and acted on
// only after the pass is complete, so a handler that throws never leaves the loop's own state
// half-updated. A pass allocates nothing: the poll lists are kept for the next one.

#include "host/event_loop.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tarvance {

EventLoop::EventLoop(Clock& clock) : clock_(clock) {}

EventLoop::~EventLoop() {
  if (signal_fd_ >= 0) close(signal_fd_);
}

int EventLoop::watch_fd(int fd, short events, FdHandler handler) {
  int id = next_watch_id_++;
  watches_[id] = Watch{fd, events, std::move(handler)};
  return id;
}

void EventLoop::set_fd_events(int watch_id, short events) {
  auto it = watches_.find(watch_id);
  if (it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch_fd(int watch_id) { watches_.erase(watch_id); }

int EventLoop::add_after_events(std::function<bool()> hook) {
  int id = next_hook_id_++;
  after_events_.emplace_back(id, std::move(hook));
  return id;
}

void EventLoop::remove_after_events(int hook_id) {
  std::erase_if(after_events_, [hook_id](const auto& h) { return h.first == hook_id; });
}

bool EventLoop::run_after_events() {
  bool did = false;
  // By index, in a deque: a hook may add another, which leaves the one running in place.
  for (size_t i = 0; i < after_events_.size(); ++i) did |= after_events_[i].second();
  return did;
}

uint64_t EventLoop::add_timer(int64_t at_us, Callback callback) {
  uint64_t id = next_timer_id_++;
  timers_.emplace(at_us, std::make_pair(id, std::move(callback)));
  return id;
}

void EventLoop::cancel_timer(uint64_t timer_id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == timer_id) {
      timers_.erase(it);
      return;
    }
  }
}

void EventLoop::catch_signals(std::function<void(int)> handler) {
  signal_handler_ = std::move(handler);
  if (signal_fd_ >= 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigaddset(&set, s);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) throw std::runtime_error("sigprocmask failed");
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) throw std::runtime_error("signalfd failed");
}

bool EventLoop::handle_events(int64_t deadline_us) {
  ++handling_;
  struct Done {
    int& depth;
    ~Done() { --depth; }
  } done{handling_};
  // Work that is already pending (an interrupt raised by the main flow) counts as an event:
  // the caller's condition may now hold, so the loop does not sleep first.
  if (run_after_events()) return true;

  int64_t wake = deadline_us;
  for (auto& hook : before_sleep_) wake = std::min(wake, hook());
  if (!timers_.empty()) wake = std::min(wake, timers_.begin()->first);

  // The lists of the last pass are reused (a handler that waits in turn makes its own).
  std::vector<pollfd> fds = std::move(poll_fds_);
  std::vector<int> ids = std::move(poll_ids_);
  fds.clear();
  ids.clear();
  for (auto& [id, w] : watches_) {
    if (w.events == 0) continue;
    fds.push_back(pollfd{w.fd, w.events, 0});
    ids.push_back(id);
  }
  if (signal_fd_ >= 0) fds.push_back(pollfd{signal_fd_, POLLIN, 0});

  bool handled = false;
  int ready = clock_.wait(fds, wake);
  if (ready > 0) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = watches_.find(ids[i]);  // an earlier handler may have removed it
      if (it == watches_.end()) continue;
      FdHandler handler = it->second.handler;
      handler(fds[i].revents);
      handled = true;
    }
    if (signal_fd_ >= 0 && fds.back().revents != 0) {
      signalfd_siginfo info;
      while (read(signal_fd_, &info, sizeof info) == sizeof info) {
        pending_signals_.push_back(static_cast<int>(info.ssi_signo));
      }
    }
  }
  poll_fds_ = std::move(fds);
  poll_ids_ = std::move(ids);
  int64_t now = clock_.now_us();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    Callback callback = std::move(timers_.begin()->second.second);
    timers_.erase(timers_.begin());
    callback();
    handled = true;
  }
  handled |= run_after_events();

  if (!pending_signals_.empty()) {
    std::vector<int> signals;
    signals.swap(pending_signals_);
    for (int s : signals) {
      if (signal_handler_) signal_handler_(s);
    }
    handled = true;
  }
  return handled;
}

void EventLoop::run_until(int64_t deadline_us) {
  do {
    handle_events(deadline_us);
  } while (clock_.now_us() < deadline_us);
}

bool EventLoop::wait_for(const std::function<bool()>& done, int64_t deadline_us) {
  while (!done() && clock_.now_us() < deadline_us) run_once(deadline_us);
  return done();
}

void EventLoop::run_once(int64_t deadline_us) {
  while (!handle_events(deadline_us) && clock_.now_us() < deadline_us) {
  }
}

}  // namespace tarvance
