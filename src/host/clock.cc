// Implementation details: the real clock reads CLOCK_MONOTONIC for waits and CLOCK_REALTIME in
// local time for the time of day. The simulated clock keeps a civil start date and adds its
// elapsed microseconds, so a test can start a visit just before midnight, and any steps of its
// wall clock.

#include "host/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tarvance {

namespace {

constexpr int64_t kUsPerDay = 86400LL * 1000000;
// The longest single poll of a wait.
constexpr int64_t kLongestPollUs = 200000;

int64_t days_from_civil(int y, int m, int d) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)).time_since_epoch().count();
}

}  // namespace

uint32_t bios_ticks(const LocalTime& t) { return bios_ticks(t, 0); }

uint32_t bios_ticks(const LocalTime& anchor, int64_t elapsed_us) {
  int64_t us = ((anchor.hour * 60LL + anchor.minute) * 60 + anchor.second) * 1000000 +
               anchor.microsecond + elapsed_us;
  return static_cast<uint32_t>(us % kUsPerDay * kTicksPerDay / kUsPerDay);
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

int RealClock::wait(std::span<pollfd> fds, int64_t deadline_us) {
  for (;;) {
    timespec timeout;
    timespec* timeout_ptr = nullptr;
    int64_t left = 0;
    if (deadline_us != kForever) {
      // The kernel lets a poll run over by a thousandth of its timeout (4 ms of a 4-second
      // pause); a long wait is therefore taken in pieces short enough for that not to show.
      left = std::max<int64_t>(0, deadline_us - now_us());
      int64_t piece = std::min(left, kLongestPollUs);
      timeout = {static_cast<time_t>(piece / 1000000), static_cast<long>(piece % 1000000) * 1000};
      timeout_ptr = &timeout;
    }
    int n = ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
    if (n > 0 || (n == 0 && left <= kLongestPollUs)) return n;
    if (n < 0 && errno != EINTR) throw std::runtime_error("ppoll failed");
  }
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
