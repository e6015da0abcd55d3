#pragma once
// A record of everything that passes between a DTE (the door's serial port) and a modem:
// every byte each way and every change of the control lines, each with the time it happened.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvance {

enum class LineSignal {
  kToModem,    // a byte from the DTE
  kFromModem,  // a byte to the DTE
  kDtr,
  kRts,
  kDcd,
  kCts,
  kRi,
};

struct LineEvent {
  int64_t at_us;  // the clock's monotonic time
  LineSignal what;
  uint8_t value;  // the byte, or the new level (0 or 1)
};

/// Bytes as a transcript shows them: printable ASCII as it stands, CR and LF as \r and \n,
/// every other byte (the backslash too) as \xHH.
std::string printable_bytes(std::string_view bytes);
/// The name a transcript gives a signal: "to modem", "from modem", "DTR", "DCD", ...
const char* signal_name(LineSignal signal);

class LineTranscript {
 public:
  void add(int64_t at_us, LineSignal what, uint8_t value) {
    events_.push_back(LineEvent{at_us, what, value});
    if (sink_) sink_(events_.back());
  }
  /// Also hands each event, as it is added, to `sink` (a file written as the line runs).
  void set_sink(std::function<void(const LineEvent&)> sink) { sink_ = std::move(sink); }
  const std::vector<LineEvent>& events() const { return events_; }
  void clear() { events_.clear(); }

  /// Every byte the DTE sent, in order.
  std::string to_modem() const { return bytes(LineSignal::kToModem); }
  /// Every byte the modem sent, in order.
  std::string from_modem() const { return bytes(LineSignal::kFromModem); }
  /// The bytes of one direction sent at or after `since_us`.
  std::string bytes(LineSignal direction, int64_t since_us = INT64_MIN) const;
  /// The level changes of one control line, as (time, new level).
  std::vector<std::pair<int64_t, bool>> changes(LineSignal line) const;
  /// When the first byte of the `nth` (from 1) occurrence of `text` went in `direction`;
  /// -1 when it never did.
  int64_t time_of(LineSignal direction, std::string_view text, int nth = 1) const;
  /// When the DTE began sending the `nth` occurrence of `text`; -1 when it never did.
  int64_t sent_at_us(std::string_view text, int nth = 1) const {
    return time_of(LineSignal::kToModem, text, nth);
  }
  /// A readable listing, one line per burst of bytes or line change, for failure messages.
  std::string dump() const;

 private:
  std::vector<LineEvent> events_;
  std::function<void(const LineEvent&)> sink_;
};

}  // namespace tarvance
