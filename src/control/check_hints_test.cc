#include "control/check_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance {
namespace {

// The common slips in a port's line, and lines that are right or too unlike any line to guess.
TEST(CheckHints, TheLineMeant) {
  const std::pair<const char*, const char*> cases[] = {
      {"ttyS0", "/dev/ttyS0"},
      {"dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM1", "/dev/ttyS0"},
      {"com2:", "/dev/ttyS1"},
      {"COM1=/dev/ttyS0", "/dev/ttyS0"},
      {"TARVANCE_COM1=ttyS1", "/dev/ttyS1"},
      {"rfc2217:/host:1", "rfc2217://host:1"},
      {"RFC2217://host:1", "rfc2217://host:1"},
      {"telnet://127.0.0.1:3001", "rfc2217://127.0.0.1:3001"},
      {"127.0.0.1:3001", "rfc2217://127.0.0.1:3001"},
      {"unix:/run/tarvance/lend", "rfc2217+unix:/run/tarvance/lend"},
      {"/dev/ttyS0  # the modem", "/dev/ttyS0"},
      {"/dev/ttyS0", ""},
      {"rfc2217://host:1", ""},
      {"modem", ""},
  };
  for (const auto& [written, meant] : cases) EXPECT_EQ(line_meant(written), meant) << written;
}

// The door's options as sysops mistype them; a parameter of the door's blanks-split command
// tail looks at the ones after it.
TEST(CheckHints, TheOptionMeant) {
  struct Case {
    std::string parameter;
    std::vector<std::string> after;
    std::string meant;
  };
  const Case cases[] = {
      {"SL:20", {}, "SL=20"},
      {"SL20", {}, "SL=20"},
      {"-sl=20", {}, "SL=20"},
      {"/VT=45", {}, "VT=45"},
      {"SL", {"=", "20"}, "SL=20"},
      {"SL=", {"20"}, "SL=20"},
      {"LD:Y", {}, "LD=Y"},
      {"LD:maybe", {}, ""},
      {"COM1=/dev/ttyS0", {}, "TARVANCE_COM1=/dev/ttyS0"},
      {"SL=20", {}, ""},
      {"QQ=1", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(option_meant(c.parameter, c.after), c.meant) << c.parameter;
}

// A line of tarvance.conf that is no setting, and what it most probably sets.
TEST(CheckHints, TheSettingMeant) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM 1 = /dev/ttyS0", "COM1 = /dev/ttyS0"},
      {"TARVANCE_COM1=/dev/ttyS0", "COM1 = /dev/ttyS0"},
      {"CMO1 = /dev/ttyS0", "COM1 = /dev/ttyS0"},
      {"COM1 /dev/ttyS0", "COM1 = /dev/ttyS0"},
      {"SL: 20", "SL = 20"},
      {"SL = 20 # for new callers", "SL = 20"},
      {"LD = ON", "LD = Y"},
      // A setting of the right form: the line's own problem guesses the device.
      {"COM1 = ttyS0", ""},
      {"node 12 COM1 = /dev/ttyS1", "node 12: COM1 = /dev/ttyS1"},
      {"COM1 = /dev/ttyS0", ""},
      {"BAUD = 2400", ""},
  };
  for (const auto& [line, meant] : cases) EXPECT_EQ(setting_meant(line), meant) << line;
}

}  // namespace
}  // namespace tarvance
