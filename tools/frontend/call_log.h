#pragma once
// The front end's record of one call, written as one line when the call ends: who called (by
// caller ID), how the modems connected, when it came and went, each time a door had the line
// (whose door, what it dialled, how it gave the line back), and how the call ended.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"

namespace tarvance::frontend {

/// How much a line of the front end's log matters, as syslog ranks it.
enum class Severity {
  kInfo,     // a call's line, starting and stopping
  kNotice,   // a door refused the line, a dial made by a door
  kWarning,  // another user at the lending socket, a dial refused
  kError,    // the modem does not answer, the front end cannot start
};

/// Where the log goes: one line of UTF-8 at a time.
using Log = std::function<void(Severity, std::string_view line)>;

/// The process a door runs as, from the lending socket's peer credentials.
struct Borrower {
  uid_t uid = 0;
  pid_t pid = 0;
};

struct CallRecord {
  struct Lend {
    LocalTime start;
    LocalTime end;
    Borrower door;
    std::vector<std::string> dialled;  // each number the door dialled, as checked
    std::string back;                  // how the line came back
  };
  /// Caller ID: the number's digits, or "O" (out of area) or "P" (private); empty unknown.
  std::string number;
  /// Caller ID: the name (printable, at most 15 characters), or "O" or "P"; empty unknown.
  std::string name;
  std::string connect;  // the modem's CONNECT line; empty when the call never connected
  LocalTime start;      // when the modem answered
  LocalTime end;
  std::vector<Lend> lends;
  std::string ending;
};

/// The call's line, for example
///   call from number "4155550123" name "JOHN SMITH", CONNECT 2400, 14:02:11 to 14:20:01;
///   lent 14:02:40 to 14:04:12 to uid 1000 pid 4242, dialled 5550123, back with the caller on
///   line; ended: the BBS closed the session
std::string call_line(const CallRecord& call);

/// A door as the log names it: "uid 1000 pid 4242".
std::string borrower_text(const Borrower& door);

}  // namespace tarvance::frontend
