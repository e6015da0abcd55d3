/*
 * Bytes given to put wait in one queue until a loop timer moves them, one per firing, to a second
 * queue that read_byte empties. Only one timer is pending at a time, and each firing sets the next
 * while bytes remain.
 */
#include "sim/paced_output.h"

#include <algorithm>

#include "host/event_loop.h"
#include "sim/line_transcript.h"

namespace tarvance {

PacedOutput::PacedOutput(EventLoop& loop, LineTranscript& transcript,
                         std::function<int64_t()> character_us, std::function<void()>& listener)
    : loop_(loop),
      transcript_(transcript),
      character_us_(std::move(character_us)),
      listener_(listener) {}

PacedOutput::~PacedOutput() {
  if (timer_ != 0) loop_.cancel_timer(timer_);
}

void PacedOutput::put(std::string_view bytes) {
  queued_.insert(queued_.end(), bytes.begin(), bytes.end());
  schedule();
}

void PacedOutput::schedule() {
  if (timer_ != 0 || queued_.empty()) return;
  timer_ = loop_.add_timer(std::max(loop_.now_us(), next_us_), [this] {
    timer_ = 0;
    pump();
  });
}

void PacedOutput::pump() {
  if (queued_.empty()) return;
  uint8_t b = queued_.front();
  queued_.pop_front();
  wire_.push_back(b);
  int64_t now = loop_.now_us();
  transcript_.add(now, LineSignal::kFromModem, b);
  // Kept even when the queue is now empty, so a later put still waits out this character's time.
  next_us_ = now + character_us_();
  if (listener_) listener_();
  schedule();
}

bool PacedOutput::read_byte(uint8_t& byte) {
  if (wire_.empty()) return false;
  byte = wire_.front();
  wire_.pop_front();
  return true;
}

}  // namespace tarvance
