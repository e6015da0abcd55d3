// Implementation details: the real clock reads CLOCK_MONOTONIC for waits and CLOCK_REALTIME in
// local time for the time of day. A wait longer than kLongestPollUs sleeps until a timerfd on
// CLOCK_MONOTONIC, set to its deadline, is ready: a poll's own timeout may run over by a
// thousandth of its length (60 ms of a 60-second limit), a timer's expiry does not, so a long
// wait is one wake, on time. The simulated clock keeps a civil start date and adds its
// elapsed microseconds, so a test can start a visit just before midnight, and any steps of its
// wall clock.

#include "host/clock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tarvance {

namespace {

constexpr int64_t kUsPerDay = 86400LL * 1000000;
// The longest wait taken with a poll's own timeout, which the kernel lets run over by a
// thousandth (a two-hundredth for a niced process): below a millisecond. A longer one sleeps
// on a timerfd, which ends on time.
constexpr int64_t kLongestPollUs = 200000;

int64_t us_of_day(const LocalTime& t) {
  return ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000000 + t.microsecond;
}

int64_t days_from_civil(int y, int m, int d) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)).time_since_epoch().count();
}

}  // namespace

uint32_t bios_ticks(const LocalTime& t) { return bios_ticks(t, 0); }

uint32_t bios_ticks(const LocalTime& anchor, int64_t elapsed_us) {
  int64_t us = us_of_day(anchor) + elapsed_us;
  return static_cast<uint32_t>(us % kUsPerDay * kTicksPerDay / kUsPerDay);
}

int64_t bios_ticks_due_us(const LocalTime& anchor, int64_t elapsed_us, uint32_t ticks) {
  if (ticks == 0) return elapsed_us;
  // Counted on through each midnight instead of starting again, the count at microsecond x of
  // the anchor's day is floor(x * ticks a day / us a day); its first microsecond at count n is
  // the ceiling of n * us a day / ticks a day.
  const int64_t base = us_of_day(anchor);
  using Wide = __int128;
  const Wide n = Wide{base + elapsed_us} * kTicksPerDay / kUsPerDay + ticks;
  const Wide x = (n * kUsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return static_cast<int64_t>(x) - base;
}

int64_t RealClock::now_us() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

LocalTime RealClock::local_time() const {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(ts.tv_nsec / 1000)};
}

int64_t RealClock::unix_time_s() const {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

RealClock::~RealClock() {
  if (timer_fd_ >= 0) close(timer_fd_);
}

int RealClock::wait(std::span<pollfd> fds, int64_t deadline_us) {
  for (;;) {
    const int64_t left =
        deadline_us == kForever ? kForever : std::max<int64_t>(0, deadline_us - now_us());
    if (left == kForever || left <= kLongestPollUs || !arm_timer(deadline_us)) {
      timespec timeout;
      // Without the timer: a long wait in pieces, each short enough for its overrun not to show.
      const int64_t piece = std::min(left, kLongestPollUs);
      timeout = {static_cast<time_t>(piece / 1000000), static_cast<long>(piece % 1000000) * 1000};
      int n = ppoll(fds.data(), fds.size(), left == kForever ? nullptr : &timeout, nullptr);
      if (n > 0 || (n == 0 && left <= kLongestPollUs)) return n;
      if (n < 0 && errno != EINTR) throw std::runtime_error("ppoll failed");
      continue;
    }
    // A long wait: the descriptors and the timer, which ends it at its deadline.
    with_timer_.assign(fds.begin(), fds.end());
    with_timer_.push_back(pollfd{timer_fd_, POLLIN, 0});
    int n = ppoll(with_timer_.data(), with_timer_.size(), nullptr, nullptr);
    if (n < 0) {
      if (errno != EINTR) throw std::runtime_error("ppoll failed");
      continue;
    }
    std::copy(with_timer_.begin(), with_timer_.end() - 1, fds.begin());
    if (with_timer_.back().revents != 0) {
      // Its expiry is cleared when it is next armed; the deadline has come.
      return n - 1;
    }
    return n;
  }
}

bool RealClock::arm_timer(int64_t deadline_us) {
  if (timer_fd_ < 0 && !timer_failed_) {
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    timer_failed_ = timer_fd_ < 0;
  }
  if (timer_fd_ < 0) return false;
  itimerspec at{};
  at.it_value = {static_cast<time_t>(deadline_us / 1000000),
                 static_cast<long>(deadline_us % 1000000) * 1000};
  return timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
}

SimClock::SimClock(const LocalTime& start)
    : start_days_(days_from_civil(start.year, start.month, start.day)),
      start_of_day_us_(((start.hour * 60LL + start.minute) * 60 + start.second) * 1000000 +
                       start.microsecond) {}

LocalTime SimClock::local_time() const {
  using namespace std::chrono;
  int64_t total = start_of_day_us_ + now_us_ + wall_step_us_;
  // A step back may reach into the day before the start.
  int64_t day_offset = total >= 0 ? total / kUsPerDay : -((kUsPerDay - 1 - total) / kUsPerDay);
  int64_t days = start_days_ + day_offset;
  int64_t us = total - day_offset * kUsPerDay;
  year_month_day ymd{sys_days(std::chrono::days(days))};
  int64_t s = us / 1000000;
  return LocalTime{static_cast<int>(ymd.year()),          static_cast<int>(unsigned(ymd.month())),
                   static_cast<int>(unsigned(ymd.day())), static_cast<int>(s / 3600),
                   static_cast<int>(s / 60 % 60),         static_cast<int>(s % 60),
                   static_cast<int>(us % 1000000)};
}

int64_t SimClock::unix_time_s() const {
  const int64_t total = start_of_day_us_ + now_us_ + wall_step_us_;
  const int64_t s = total >= 0 ? total / 1000000 : -((999999 - total) / 1000000);
  return start_days_ * 86400 + s;
}

int SimClock::wait(std::span<pollfd> fds, int64_t deadline_us) {
  int n = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
  if (n > 0) return n;
  if (deadline_us == kForever) {
    throw std::logic_error("simulated time would wait forever: nothing is scheduled");
  }
  now_us_ = std::max(now_us_, deadline_us);
  return 0;
}

}  // namespace tarvance
