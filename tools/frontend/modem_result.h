#pragma once
// What the modem says while it is in command mode, read the way the front end needs it: the
// result lines (verbal, or numeric as V0 sends them), the caller ID lines that come between
// the rings, and the CONNECT line with the caller's speed. Caller ID comes from the telephone
// line, so it is kept only in the forms an exchange sends.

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
  /// kCallerNumber, kCallerName: the value as the front end keeps it (caller_id_number,
  /// caller_id_name): empty when it is none.
  std::string value;
};

/// The longest caller ID name (MDMF sends at most 15 characters) and number kept.
inline constexpr size_t kMaxCallerName = 15;
inline constexpr size_t kMaxCallerNumber = 20;

/// A caller ID number as sent: its digits when it is nothing but 1 to kMaxCallerNumber digits,
/// "O" (out of area) or "P" (private) for those markers, and empty for anything else, which
/// is no number a telephone exchange sends.
std::string caller_id_number(std::string_view sent);
/// A caller ID name as sent: its printable ASCII characters, a double quote written as a single
/// one (the log quotes the name), blanks at either end dropped, cut to kMaxCallerName; "O" and
/// "P" stay the markers they are.
std::string caller_id_name(std::string_view sent);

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
