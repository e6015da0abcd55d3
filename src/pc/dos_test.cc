/*
 * Builds a fresh Dos from a clock, arguments and environment entries for each test or case, then
 * checks what can be read back through it.
 */
#include "pc/dos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance {
namespace {

TEST(Dos, EnvironmentIsLookedUpByUpperCaseName) {
  SimClock clock;
  // Mixed and MIXED fall on one upper-case name, where the later value b must win.
  Dos dos(clock, {}, {"RNFiles=C:\\BBS", "path=/bin", "Mixed=a", "MIXED=b", "broken", "=x"});
  EXPECT_EQ(dos.get_env("RNFILES")->str(), "C:\\BBS");
  EXPECT_EQ(dos.get_env("PATH")->str(), "/bin");
  EXPECT_EQ(dos.get_env("MIXED")->str(), "b");
  // Only the stored names are upper-cased; the name asked for must already be in capitals.
  EXPECT_FALSE(dos.get_env("RNFiles").has_value());
  EXPECT_FALSE(dos.get_env("BROKEN").has_value());
}

TEST(Dos, ParametersFromOneAndCutTo255) {
  SimClock clock;
  Dos dos(clock, {"SL=20", std::string(300, 'x')}, {});
  EXPECT_EQ(dos.param_count(), 2);
  EXPECT_EQ(dos.param(1).str(), "SL=20");
  EXPECT_EQ(dos.param(2).length(), 255);
  // Asking past the last parameter gives an empty string, not a failure.
  EXPECT_TRUE(dos.param(3).empty());
}

TEST(Dos, EachArgumentIsSplitAtBlanksAndTabs) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> params;
  };
  // Blanks and tabs only separate: runs of them, or arguments holding nothing else, yield no empty
  // parameters.
  const Case cases[] = {
      {{"SL=20 VT=45"}, {"SL=20", "VT=45"}},
      {{"SL=20", "VT=45"}, {"SL=20", "VT=45"}},
      {{"  SL=20\t\tVT=45 ", "LD=Y"}, {"SL=20", "VT=45", "LD=Y"}},
      {{"", " ", "\t"}, {}},
  };
  for (const Case& c : cases) {
    SimClock clock;
    Dos dos(clock, c.args, {});
    std::vector<std::string> params;
    for (int n = 1; n <= dos.param_count(); ++n) params.push_back(dos.param(n).str());
    EXPECT_EQ(params, c.params) << ::testing::PrintToString(c.args);
  }
}

TEST(Dos, TimeAndDateFromTheClock) {
  SimClock clock(LocalTime{1992, 3, 7, 9, 5, 30, 120000});
  Dos dos(clock, {}, {});
  DosTime t = dos.get_time();
  DosDate d = dos.get_date();
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 30);
  // 120000 microseconds / 10000 = 12 hundredths.
  EXPECT_EQ(t.hundredths, 12);
  EXPECT_EQ(d.year, 1992);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 7);
}

}  // namespace
}  // namespace tarvance
