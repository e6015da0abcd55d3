/*
 * Compares whole output strings, so a change of wording, spacing or line order in the option hint
 * or the switch list fails here. Both functions build their text from their arguments alone, so
 * the cases need neither a visit nor a simulated PC. The first test walks a table of argument
 * lists; the second makes two calls with opposite values.
 */
#include "control/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance {
namespace {

// Names are matched in lower case, and a distance of three or more from every option falls back to
// the KEY=VALUE text. "--hlep" is one swap from "help", while "--json" is four replacements away.
// A single letter picks the option it begins, and dashes alone leave no name to match.
TEST(ProgramOptions, AnArgumentStartingWithADashGetsAHint) {
  const std::string door_options = ": the door's own options are KEY=VALUE, such as SL=20 VT=90";
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"SL=20", "VT=90", "QQ=1", "S=5"}, std::nullopt},  // the door's own, right or wrong
      {{"-h"}, "unknown option -h: did you mean --help?"},
      {{"-?"}, "unknown option -?" + door_options},
      {{"--hlep"}, "unknown option --hlep: did you mean --help?"},
      {{"-V"}, "unknown option -V: did you mean --version?"},
      {{"--versoin"}, "unknown option --versoin: did you mean --version?"},
      {{"--chek"}, "unknown option --chek: did you mean --check?"},
      {{"-check"}, "unknown option -check: did you mean --check?"},
      {{"--CHECK"}, "unknown option --CHECK: did you mean --check?"},
      {{"--checks"}, "unknown option --checks: did you mean --check?"},
      {{"--json"}, "unknown option --json" + door_options},
      {{"--verbose"}, "unknown option --verbose" + door_options},
      {{"-"}, "unknown option -" + door_options},
      {{"--"}, "unknown option --" + door_options},
      // The first one that is no option of the door's is named.
      {{"SL=20", "-x", "--chek"}, "unknown option -x" + door_options},
      {{"SL=20", "--check"},
       "--check comes first: tarvance --check [--json] [PHONE ...] [SL=n ...]"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(unknown_option_hint(c.args), c.hint) << shown;
  }
}

TEST(ProgramOptions, TheSwitchesAreNamedWithWhatTheirValuesDo) {
  EXPECT_EQ(built_in_switch_lines(true, false, false, true),
            "  TARVANCE_LOGGING=ON                 the activity log Tarvance.Log is kept\n"
            "  TARVANCE_SKIP_DUPLICATE_CHECK=OFF   numbers already in RNUser.LST are refused\n"
            "  TARVANCE_DRY_RUN=OFF                the modem is used and upgrades are written\n"
            "  TARVANCE_HANG_UP_AFTER_UPGRADE=ON   the line is dropped after a successful "
            "upgrade\n");
  // Every switch is flipped, so the two calls cover both texts of each. The last setting has 34
  // characters here and its two blanks just fill the 36 of the column; a longer one would push its
  // text out of line.
  EXPECT_EQ(built_in_switch_lines(false, true, true, false),
            "  TARVANCE_LOGGING=OFF                no activity log is kept\n"
            "  TARVANCE_SKIP_DUPLICATE_CHECK=ON    numbers already in RNUser.LST are not refused\n"
            "  TARVANCE_DRY_RUN=ON                 nothing goes to the modem; a full upgrade "
            "writes no files\n"
            "  TARVANCE_HANG_UP_AFTER_UPGRADE=OFF  a verified local caller goes back to the BBS "
            "on the line\n");
}

}  // namespace
}  // namespace tarvance
