#pragma once
// How a Hayes-style modem reads its command lines from the DTE: "AT" (or "at") begins a line,
// the S3 character (CR) ends it, the S5 character (backspace) rubs out, and "A/" repeats the
// last line. Bytes before "AT" do nothing, so the LF after a DTE's CR is ignored.

#include <cstdint>
#include <string>

namespace tarvance {

class AtCommandLine {
 public:
  enum class Got {
    kNothing,
    kLine,    // a line has ended: line() holds it (without the AT)
    kRepeat,  // "A/": last_line() is to be done again
  };

  Got take(uint8_t byte, uint8_t cr = '\r', uint8_t backspace = 8) {
    uint8_t c = byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 32) : byte;
    switch (state_) {
      case State::kIdle:
        if (c == 'A') state_ = State::kGotA;
        break;
      case State::kGotA:
        if (c == 'T') {
          state_ = State::kLine;
          line_.clear();
        } else if (c == '/') {
          state_ = State::kIdle;
          return Got::kRepeat;
        } else {
          state_ = c == 'A' ? State::kGotA : State::kIdle;
        }
        break;
      case State::kLine:
        if (byte == cr) {
          state_ = State::kIdle;
          last_line_ = line_;
          return Got::kLine;
        }
        if (byte == backspace) {
          if (!line_.empty()) line_.pop_back();
        } else if (byte >= 32 && byte < 127) {
          line_ += static_cast<char>(byte);
        }
        break;
    }
    return Got::kNothing;
  }
  const std::string& line() const { return line_; }
  const std::string& last_line() const { return last_line_; }
  /// Forgets a line begun (the modem has left command mode, or come back to it).
  void reset() { state_ = State::kIdle; }

 private:
  enum class State { kIdle, kGotA, kLine };
  State state_ = State::kIdle;
  std::string line_;
  std::string last_line_;
};

}  // namespace tarvance
