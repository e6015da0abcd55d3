#pragma once
// The one-time code a way delivers and the caller types back: six decimal digits drawn from
// the system's random source (getrandom), valid for kCodeLifeMs from when it was drawn and
// accepted once. It lives in the visit's memory alone and is wiped when it goes; nothing
// writes it anywhere but to the way that delivers it.

#include <array>
#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace tarvance {

/// How long a code may be used after it is drawn.
inline constexpr int64_t kCodeLifeMs = 10 * 60 * 1000;
/// The digits of a code.
inline constexpr int kCodeDigits = 6;

class OneTimeCode {
 public:
  /// Draws a fresh code at `now_us` (the event loop's monotonic clock). False when the
  /// system's random source fails (the caller is then sent nothing).
  bool draw(int64_t now_us);
  /// The digits, for the way that delivers them.
  std::string_view digits() const { return std::string_view(digits_.data(), kCodeDigits); }
  /// Whether `answer` is the code, typed at `now_us`: the same six digits, within the code's
  /// life, and the code not accepted before. A right answer uses the code up. The comparison
  /// takes the same time wherever a wrong answer differs.
  bool accept(const Text& answer, int64_t now_us);
  /// Whether the code's life has run out at `now_us`.
  bool expired(int64_t now_us) const;
  bool drawn() const { return drawn_; }

  OneTimeCode() = default;
  ~OneTimeCode();
  OneTimeCode(const OneTimeCode&) = delete;
  OneTimeCode& operator=(const OneTimeCode&) = delete;

 private:
  std::array<char, kCodeDigits> digits_{};
  int64_t drawn_us_ = 0;
  bool drawn_ = false;
  bool used_ = false;
};

}  // namespace tarvance
