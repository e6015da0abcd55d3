// Implementation details: the thread is started with every signal blocked and then unblocks only
// the one that ends its wait (SIGRTMIN, whose handler does nothing and is installed without
// SA_RESTART, so a blocked ioctl returns EINTR); every other signal stays with the loop's
// thread and its signalfd. The thread touches nothing of the line: it only writes to the
// eventfd, and the loop's handler calls on_change, which reads the lines on the loop's thread.
// To end, the destructor raises the flag and signals the thread until it has gone: a signal
// that lands just before the thread enters its ioctl is spent on nothing, so it is sent again
// every 10 ms until the thread says it has ended.
//
// TIOCMIWAIT counts only the changes after it was entered. The device's change counts
// (TIOCGICOUNT) are read after each wait and again before the next, so a change in between is
// reported at once; only one in the microseconds between that read and the ioctl itself could
// go unseen until the next change.

#include "host/modem_line_watch.h"

#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "host/event_loop.h"

namespace tarvance {

namespace {

int wake_signal() { return SIGRTMIN; }

void ignore_signal(int) {}

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked ioctl must return
    sigaction(wake_signal(), &action, nullptr);
  });
}

}  // namespace

ModemLineWatch::ModemLineWatch(EventLoop& loop, std::function<Wait()> wait_change,
                               std::function<void()> on_change,
                               std::function<void()> on_unsupported)
    : loop_(loop),
      wait_change_(std::move(wait_change)),
      on_change_(std::move(on_change)),
      on_unsupported_(std::move(on_unsupported)) {
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_fd_ < 0) return;
  install_wake_handler();
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: started() says so.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (thread_.joinable()) {
    watch_id_ = loop_.watch_fd(event_fd_, POLLIN, [this](short) { on_ready(); });
  }
}

ModemLineWatch::~ModemLineWatch() {
  stop_ = true;
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_) {
      pthread_kill(thread_.native_handle(), wake_signal());
      ended_cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    thread_.join();
  }
  if (watch_id_ != 0) loop_.unwatch_fd(watch_id_);
  if (event_fd_ >= 0) close(event_fd_);
}

void ModemLineWatch::run() {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wake_signal());
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  while (!stop_) {
    const Wait w = wait_change_();
    if (stop_) break;
    if (w == Wait::kInterrupted) continue;
    if (w == Wait::kUnsupported) unsupported_ = true;
    const uint64_t one = 1;
    // The counter only grows: a full one (never, at 2^64) would still wake the loop.
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof one);
    if (w == Wait::kUnsupported) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

void ModemLineWatch::on_ready() {
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof count);
  on_change_();
  if (unsupported_.exchange(false)) {
    loop_.unwatch_fd(watch_id_);
    watch_id_ = 0;
    on_unsupported_();
  }
}

ModemLineWatch::Wait wait_for_modem_lines(int fd, long long& last_count) {
  auto changes = [fd]() -> long long {
    serial_icounter_struct c{};
    if (ioctl(fd, TIOCGICOUNT, &c) != 0) return -1;
    return static_cast<long long>(c.dcd) + c.cts + c.dsr + c.rng;
  };
  const long long before = changes();
  if (before >= 0 && before != last_count) {
    // The first wait, or a change since the last one returned: the lines are read now.
    last_count = before;
    return ModemLineWatch::Wait::kChanged;
  }
  if (ioctl(fd, TIOCMIWAIT, TIOCM_CD | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG) != 0) {
    return errno == EINTR ? ModemLineWatch::Wait::kInterrupted : ModemLineWatch::Wait::kUnsupported;
  }
  last_count = changes();
  return ModemLineWatch::Wait::kChanged;
}

}  // namespace tarvance
