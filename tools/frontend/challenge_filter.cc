// Implementation details: the only strings looked for have one fixed shape, ESC _, exactly
// kChallengeDigits lower-case hex digits, ESC \, so the filter is a match of that shape byte
// by byte: a byte that cannot come next at the held bytes' place breaks the match, the first
// held byte goes on, and the rest are looked at afresh with the byte that broke it (one of them
// may be an ESC that starts a string). At most 36 bytes are ever held. Runs of bytes that go
// on are handed over whole.

#include "tools/frontend/challenge_filter.h"

#include "host/lending.h"

namespace tarvance::frontend {

namespace {

constexpr char kEsc = '\x1B';
constexpr size_t kLength = 2 + lending::kChallengeDigits + 2;

// Whether `b` may stand at place `at` of a challenge string.
bool fits(size_t at, char b) {
  if (at == 0) return b == kEsc;
  if (at == 1) return b == '_';
  if (at < 2 + lending::kChallengeDigits) return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f');
  if (at == 2 + lending::kChallengeDigits) return b == kEsc;
  return b == '\\';
}

}  // namespace

void ChallengeFilter::filter(std::string_view bytes,
                             const std::function<void(std::string_view)>& pass,
                             const std::function<bool(std::string_view)>& take) {
  std::string run;    // bytes that go on, not handed over yet
  std::string again;  // held bytes to look at afresh after a broken match
  size_t next = 0;    // in `bytes`
  for (;;) {
    char b;
    if (!again.empty()) {
      b = again.front();
      again.erase(0, 1);
    } else if (next < bytes.size()) {
      b = bytes[next++];
    } else {
      break;
    }
    if (!held_.empty() && !fits(held_.size(), b)) {
      // Not one: its first byte goes on, and a string may still begin after it (at the ESC
      // before the backslash that did not come).
      run += held_.front();
      again = held_.substr(1) + b + again;
      held_.clear();
      continue;
    }
    if (held_.empty() && !fits(0, b)) {
      run += b;
      continue;
    }
    held_ += b;
    if (held_.size() < kLength) continue;
    // A whole challenge string, at its place: what came before it goes first.
    if (!run.empty()) pass(run);
    run.clear();
    if (!take(std::string_view(held_).substr(2, lending::kChallengeDigits))) run = held_;
    held_.clear();
  }
  if (!run.empty()) pass(run);
}

std::string ChallengeFilter::release() {
  std::string out;
  out.swap(held_);
  return out;
}

}  // namespace tarvance::frontend
