#include "terminal/terminal_type.h"

#include <gtest/gtest.h>

namespace tarvance {
namespace {

// xterm, ansi and vt100 come with ncurses' base terminfo entries.
TEST(TerminalType, TheSysopsOwnWhenThisMachineKnowsIt) {
  TerminalType type = choose_terminal_type("xterm");
  EXPECT_EQ(type.name, "xterm");
  EXPECT_EQ(type.note, "");
}

TEST(TerminalType, APlainerOneWhenItDoesNot) {
  const std::pair<const char*, std::string> cases[] = {
      {"tarvance-no-such-terminal",
       "TERM=tarvance-no-such-terminal is not a terminal type known here; the sysop's screen is "
       "drawn as ansi"},
      {nullptr, "TERM is not set; the sysop's screen is drawn as ansi"},
      {"", "TERM is not set; the sysop's screen is drawn as ansi"},
      // What the environment holds reaches the sysop's log only as printable text.
      {"\x1b]2;x\x07",
       "TERM=?]2;x? is not a terminal type known here; the sysop's screen is "
       "drawn as ansi"},
  };
  for (const auto& [term, note] : cases) {
    TerminalType type = choose_terminal_type(term);
    EXPECT_EQ(type.name, "ansi");
    EXPECT_EQ(type.note, note);
  }
}

}  // namespace
}  // namespace tarvance
