/*
 * Checks the command line parser from three sides: the defaults left by the shortest valid command
 * line, the value each option stores, and the refusal of bad input with a reason. The set-up
 * commands are checked along with the options they are built from.
 */
#include "tools/frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance::frontend {
namespace {

TEST(FrontendOptions, TheLineAndTheLendingPortAreNeededTheRestHasDefaults) {
  FrontendOptions o;
  std::string error;
  ASSERT_TRUE(parse_frontend_options({"--line", "/dev/ttyS0", "--lend-port", "3001"}, o, error))
      << error;
  EXPECT_EQ(o.line, "/dev/ttyS0");
  EXPECT_EQ(o.lend_port, 3001);
  EXPECT_EQ(o.bbs, "127.0.0.1:23");
  EXPECT_EQ(o.speed, 38400u);
  EXPECT_EQ(o.rings, 1);
  EXPECT_EQ(o.lend_limit_s, 600);
  EXPECT_EQ(o.escape_char, 1);
  // One check covers all three flags: it fails if any of them is set.
  EXPECT_FALSE(o.auto_answer || o.syslog || o.any_door);
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"ATZ", "ATE0V1Q0&C1&D2S0=0"}));
}

TEST(FrontendOptions, EveryOptionIsTaken) {
  FrontendOptions o;
  std::string error;
  ASSERT_TRUE(
      parse_frontend_options({"--line", "rfc2217://127.0.0.1:7000", "--lend-port", "0", "--bbs",
                              "[::1]:2323", "--speed", "19200", "--rings", "2", "--auto-answer",
                              "--lend-limit", "5", "--escape-char", "43", "--syslog",
                              "--any-door"},
                             o, error))
      << error;
  EXPECT_EQ(o.bbs, "[::1]:2323");
  EXPECT_EQ(o.speed, 19200u);
  EXPECT_EQ(o.lend_port, 0);
  EXPECT_EQ(o.lend_limit_s, 5);
  // The code is given in decimal, and 43 is the character "+".
  EXPECT_EQ(o.escape_char, '+');
  EXPECT_TRUE(o.auto_answer && o.syslog && o.any_door);
  // Auto-answer on the second ring, as the modem's S0.
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"ATZ", "ATE0V1Q0&C1&D2S0=2"}));
  // The sysop's own set-up replaces the defaults.
  ASSERT_TRUE(parse_frontend_options({"--init", "AT&F", "--init", "AT#CID=1"}, o, error));
  // The second parse names neither --line nor --lend-port, yet succeeds because o still holds them
  // from the first. The defaults are gone altogether, ATZ included, not added to.
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"AT&F", "AT#CID=1"}));
}

TEST(FrontendOptions, AMistakeIsNamed) {
  // The rows with an option beyond --line and --lend-port give valid values for those two, so only
  // the extra option can cause the refusal. The numbers lie just outside a range or well past it:
  // 0 rings where 1 is the least, port 70000 where 65535 is the most.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--line", "/dev/ttyS0"},
      {"--lend-port", "3001"},
      {"--line", "/dev/ttyS0", "--lend-port", "70000"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--bbs", "localhost"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--rings", "0"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--lend-limit", "0"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--speed", "fast"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--escape-char", "200"},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--init", ""},
      {"--line", "/dev/ttyS0", "--lend-port", "3001", "--frobnicate", "1"},
      {"--line", "/dev/ttyS0", "--lend-port"},
      {"/dev/ttyS0"},
  };
  for (const std::vector<std::string>& args : bad) {
    // Fresh for each row: a line or port kept from an earlier row would satisfy the check for
    // needed options, and an old error text would hide a missing one.
    FrontendOptions o;
    std::string error;
    EXPECT_FALSE(parse_frontend_options(args, o, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tarvance::frontend
