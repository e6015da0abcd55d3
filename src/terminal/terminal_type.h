#pragma once
// The terminal type the sysop's screen is drawn as: the sysop's own (TERM) when this machine
// has a terminfo entry for it, else a plainer one that it has.

#include <optional>
#include <string>

namespace tarvance {

struct TerminalType {
  /// The terminfo name to draw with; nullopt when this machine knows none of them.
  std::optional<std::string> name;
  /// For the sysop's log when `term` could not be used: why, and what is drawn instead.
  std::string note;
};

/// Chooses for `term` (TERM's value, null when it is not set): `term` itself, or else ansi,
/// then vt100.
TerminalType choose_terminal_type(const char* term);

}  // namespace tarvance
