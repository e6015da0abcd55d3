// Implementation details: each digit is drawn from getrandom's bytes by rejection (a byte of
// 250 or more is drawn again), so that every digit is equally likely. The answer is compared
// over all six digits whatever it holds, so the time taken says nothing of where it differs.

#include "phone/one_time_code.h"

#include <sys/random.h>

#include <cerrno>

#include "host/secret_wipe.h"

namespace tarvance {

bool OneTimeCode::draw(int64_t now_us) {
  secret_wipe(digits_.data(), digits_.size());
  drawn_ = false;
  used_ = false;
  int filled = 0;
  while (filled < kCodeDigits) {
    unsigned char bytes[16];
    ssize_t n = getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n && filled < kCodeDigits; ++i) {
      if (bytes[i] < 250) digits_[filled++] = static_cast<char>('0' + bytes[i] % 10);
    }
    secret_wipe(bytes, sizeof bytes);
  }
  drawn_us_ = now_us;
  drawn_ = true;
  return true;
}

bool OneTimeCode::expired(int64_t now_us) const {
  return !drawn_ || now_us - drawn_us_ >= kCodeLifeMs * 1000;
}

bool OneTimeCode::accept(const Text& answer, int64_t now_us) {
  unsigned diff = answer.length() == kCodeDigits ? 0 : 1;
  for (int i = 0; i < kCodeDigits; ++i) {
    const uint8_t typed = i < answer.length() ? answer.data()[i] : 0;
    diff |= static_cast<unsigned>(typed ^ static_cast<uint8_t>(digits_[i]));
  }
  if (diff != 0 || used_ || expired(now_us)) return false;
  used_ = true;
  return true;
}

OneTimeCode::~OneTimeCode() { secret_wipe(digits_.data(), digits_.size()); }

}  // namespace tarvance
