#pragma once
// What the modem says while it is in command mode, read the way the front end needs it: the
// result lines (verbal, or numeric as V0 sends them), the caller ID lines that come between
// the rings, and the CONNECT line with the caller's speed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvance::frontend {

struct ModemResult {
  enum class Kind {
    kOther,         // an echo, a progress line, noise
    kOk,            // OK, 0
    kError,         // ERROR, 4
    kRing,          // RING, 2
    kConnect,       // CONNECT [speed[/...]], 1, 5, 10
    kNoCarrier,     // NO CARRIER, BUSY, NO ANSWER, NO DIALTONE and their codes: no call
    kCallerNumber,  // NMBR = ... (caller ID)
    kCallerName,    // NAME = ...
  };
  Kind kind = Kind::kOther;
  /// kConnect: the caller's speed in bit/s (300 for a CONNECT without one).
  uint32_t speed = 0;
  /// kCallerNumber, kCallerName: the value; empty when caller ID withholds it (P, O).
  std::string value;
};

/// Reads one line the modem sent (without its CR LF).
ModemResult read_modem_result(std::string_view line);

/// Gathers the modem's bytes into lines: printable characters up to CR or LF, at most
/// kMaxLine of them (the rest of a longer line is dropped), so that noise on the line can
/// never make a line without end.
class ResultLines {
 public:
  static constexpr size_t kMaxLine = 80;
  /// Takes one byte; gives the line it ends, when it ends one that holds something.
  std::optional<std::string> take(uint8_t byte);
  void clear() { line_.clear(); }

 private:
  std::string line_;
};

}  // namespace tarvance::frontend
