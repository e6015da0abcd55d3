#pragma once
// Time for the virtual PC: a monotonic clock for every wait, the local date and time of day for
// the BIOS tick count and the DOS time services.

#include <poll.h>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tarvance {

inline constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

/// A local calendar date and time of day.
struct LocalTime {
  int year = 1992, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

/// Ticks of the PC's timer since local midnight: 18.2065 a second, 1,573,040 a day.
inline constexpr uint32_t kTicksPerDay = 1573040;
uint32_t bios_ticks(const LocalTime& t);
/// The tick count `elapsed_us` after a moment whose local time of day was `anchor`: the count
/// runs on from the anchor as a PC's timer does, and rolls over at each midnight it passes.
uint32_t bios_ticks(const LocalTime& anchor, int64_t elapsed_us);
/// The first moment, counted as `elapsed_us` is, at which the tick count has gone `ticks` past
/// what it reads at `elapsed_us` (across midnight): where a sleep must end for a tick to have
/// come. 0 ticks give `elapsed_us` itself.
int64_t bios_ticks_due_us(const LocalTime& anchor, int64_t elapsed_us, uint32_t ticks);

/// The source of time, and the one place where the program sleeps.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic microseconds since an arbitrary start.
  virtual int64_t now_us() const = 0;
  virtual LocalTime local_time() const = 0;
  /// Seconds since 1970-01-01 UTC on the wall clock, for times that must hold across visits
  /// and time zones alike (the code path's 24-hour windows).
  virtual int64_t unix_time_s() const = 0;
  /// Sleeps until `deadline_us` or until one of `fds` is ready; returns the number ready (the
  /// revents fields are set as poll() sets them).
  virtual int wait(std::span<pollfd> fds, int64_t deadline_us) = 0;
};

/// The host's clocks; waits sleep in ppoll(), a long one on a timerfd that ends it on time.
class RealClock : public Clock {
 public:
  RealClock() = default;
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  int64_t now_us() const override;
  LocalTime local_time() const override;
  int64_t unix_time_s() const override;
  int wait(std::span<pollfd> fds, int64_t deadline_us) override;

 private:
  // Sets the timer to expire at `deadline_us`; false when the host gives no timer.
  bool arm_timer(int64_t deadline_us);

  int timer_fd_ = -1;
  bool timer_failed_ = false;
  std::vector<pollfd> with_timer_;  // the descriptors of a long wait, and the timer
};

/// Simulated time for tests: a wait jumps straight to its deadline, unless a descriptor is
/// ready at once. Time moves only when the program waits.
class SimClock : public Clock {
 public:
  explicit SimClock(const LocalTime& start = LocalTime{1992, 3, 7, 14, 0, 0, 0});
  int64_t now_us() const override { return now_us_; }
  LocalTime local_time() const override;
  /// The simulated local time read as UTC.
  int64_t unix_time_s() const override;
  int wait(std::span<pollfd> fds, int64_t deadline_us) override;
  /// Moves time forward by hand (a test's own pause).
  void advance_us(int64_t us) { now_us_ += us; }
  /// Steps the local time of day alone, as a time sync or a change to daylight saving time
  /// does; the monotonic clock goes on as it was.
  void step_wall_clock_us(int64_t us) { wall_step_us_ += us; }

 private:
  int64_t now_us_ = 0;
  int64_t wall_step_us_ = 0;
  int64_t start_days_;       // days since 1970-01-01
  int64_t start_of_day_us_;  // microseconds since local midnight at time 0
};

}  // namespace tarvance
