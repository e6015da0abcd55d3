#pragma once
// What a simulated modem sends its DTE, paced as a UART sends it: a byte reaches the wire one
// character time after the one before, is recorded in the transcript as it does, and the
// modem's listener hears of it then. The DTE side reads the wire with read_byte.

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

namespace tarvance {

class EventLoop;
class LineTranscript;

class PacedOutput {
 public:
  /// `character_us` gives the time one character takes at the DTE's speed and format now;
  /// `listener` runs as each byte reaches the wire.
  PacedOutput(EventLoop& loop, LineTranscript& transcript, std::function<int64_t()> character_us,
              std::function<void()>& listener);
  ~PacedOutput();
  PacedOutput(const PacedOutput&) = delete;
  PacedOutput& operator=(const PacedOutput&) = delete;

  /// Queues bytes behind those not yet sent.
  void put(std::string_view bytes);
  /// Takes the next byte that has reached the wire; false when none waits.
  bool read_byte(uint8_t& byte);

 private:
  void schedule();
  void pump();

  EventLoop& loop_;
  LineTranscript& transcript_;
  std::function<int64_t()> character_us_;
  std::function<void()>& listener_;
  std::deque<uint8_t> queued_;  // not yet sent
  std::deque<uint8_t> wire_;    // sent, not yet read
  int64_t next_us_ = 0;
  uint64_t timer_ = 0;
};

}  // namespace tarvance
