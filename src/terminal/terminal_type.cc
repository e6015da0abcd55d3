// Implementation details: a terminal type is looked up with setupterm, whose entry is freed at
// once; curses' newterm would print nothing for an unknown type either, but keeps memory it
// allocated for the screen it could not make. term.h is kept to this file: its capability
// macros (columns, lines, ...) would stand in for names elsewhere.

#include "terminal/terminal_type.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

namespace tarvance {

namespace {

constexpr const char* kFallbacks[] = {"ansi", "vt100"};

bool known_here(const char* name) {
  int error = 0;
  if (setupterm(name, STDOUT_FILENO, &error) != OK) return false;
  del_curterm(cur_term);
  return true;
}

// TERM as the sysop's log may show it: printable ASCII, not too long.
std::string shown(const char* term) {
  std::string text;
  for (const char* p = term; *p != 0 && text.size() < 40; ++p) {
    text += *p >= ' ' && *p < 0x7F ? *p : '?';
  }
  return text;
}

}  // namespace

TerminalType choose_terminal_type(const char* term) {
  bool set = term != nullptr && *term != 0;
  if (set && known_here(term)) return {term, ""};
  std::string why = set ? "TERM=" + shown(term) + " is not a terminal type known here"
                        : std::string("TERM is not set");
  for (const char* fallback : kFallbacks) {
    if (known_here(fallback)) {
      return {fallback, why + "; the sysop's screen is drawn as " + fallback};
    }
  }
  return {std::nullopt, why + ", nor are ansi and vt100; the door runs without the sysop's screen"};
}

}  // namespace tarvance
