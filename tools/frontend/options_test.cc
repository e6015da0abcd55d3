/*
 * Checks the command line parser from three sides: the smallest line it accepts with the defaults
 * that leaves, a line that sets nearly everything, and a list of lines it must refuse. The set-up
 * commands are checked along with the fields, since they are worked out from init, auto_answer and
 * rings.
 */
#include "tools/frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvance::frontend {
namespace {

TEST(FrontendOptions, TheLineAndTheDoorUserAreNeededTheRestHasDefaults) {
  FrontendOptions o;
  std::string error;
  ASSERT_TRUE(parse_frontend_options({"--line", "/dev/ttyS0", "--door-user", "sbbs"}, o, error))
      << error;
  EXPECT_EQ(o.lines, std::vector<std::string>{"/dev/ttyS0"});
  EXPECT_EQ(o.door_user, "sbbs");
  // This path and the lock directory come from constants in other headers; spelling them out here
  // makes a change to either show up, as the usage text names them too.
  EXPECT_EQ(o.lend_socket, "/run/tarvance/frontend");
  EXPECT_EQ(o.lock_dir, "/var/lock");
  EXPECT_EQ(o.bbs, "127.0.0.1:23");
  EXPECT_EQ(o.speed, 38400u);
  EXPECT_EQ(o.rings, 2);  // caller ID comes between the first ring and the second
  EXPECT_EQ(o.lend_limit_s, 600);
  EXPECT_EQ(o.escape_char, 1);
  EXPECT_TRUE(o.dial_allow.empty());
  EXPECT_FALSE(o.auto_answer || o.syslog || o.any_door);
  // S0 is 0 although rings is 2: without auto_answer the ring count does not go to the modem.
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"ATZ", "ATE0V1Q0&C1&D2S0=0"}));
}

TEST(FrontendOptions, EveryOptionIsTaken) {
  FrontendOptions o;
  std::string error;
  // Two options are left out on purpose of the checks below: --any-door is refused with two lines,
  // and --init would hide the default set-up with its S0=3.
  ASSERT_TRUE(parse_frontend_options({"--line",
                                      "rfc2217://127.0.0.1:7000",
                                      "--line",
                                      "/dev/ttyS1",
                                      "--door-user",
                                      "1000",
                                      "--lend-socket",
                                      "/tmp/x/lend",
                                      "--bbs",
                                      "[::1]:2323",
                                      "--speed",
                                      "19200",
                                      "--rings",
                                      "3",
                                      "--auto-answer",
                                      "--lend-limit",
                                      "5",
                                      "--escape-char",
                                      "43",
                                      "--syslog",
                                      "--dial-allow",
                                      "1415*,5550123",
                                      "--dial-allow",
                                      "1800*",
                                      "--lock-dir",
                                      "/tmp/locks"},
                                     o, error))
      << error;
  EXPECT_EQ(o.lines, (std::vector<std::string>{"rfc2217://127.0.0.1:7000", "/dev/ttyS1"}));
  // A numeric user stays text; the parser does not look it up.
  EXPECT_EQ(o.door_user, "1000");
  EXPECT_EQ(o.lend_socket, "/tmp/x/lend");
  EXPECT_EQ(o.bbs, "[::1]:2323");
  EXPECT_EQ(o.speed, 19200u);
  EXPECT_EQ(o.lend_limit_s, 5);
  // 43 is the ASCII code of '+'.
  EXPECT_EQ(o.escape_char, '+');
  // Patterns from a comma list and from a repeated option end up in one list, in the order given.
  EXPECT_EQ(o.dial_allow, (std::vector<std::string>{"1415*", "5550123", "1800*"}));
  EXPECT_EQ(o.lock_dir, "/tmp/locks");
  EXPECT_TRUE(o.auto_answer && o.syslog);
  // Auto-answer on the third ring, as the modem's S0.
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"ATZ", "ATE0V1Q0&C1&D2S0=3"}));
  // The sysop's own set-up replaces the defaults.
  ASSERT_TRUE(parse_frontend_options({"--init", "AT&F", "--init", "AT#CID=1"}, o, error));
  // The second call names neither --line nor --door-user and still succeeds, because `o` keeps
  // them from the first. auto_answer is still set as well, yet no S0 command is added to the
  // user's own.
  EXPECT_EQ(o.init_commands(), (std::vector<std::string>{"AT&F", "AT#CID=1"}));
}

TEST(FrontendOptions, AMistakeIsNamed) {
  const std::vector<std::string> ok = {"--line", "/dev/ttyS0", "--door-user", "sbbs"};
  // Adds arguments to a line that is valid by itself, so the refusal can only come from what was
  // added.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = ok;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The rows cover missing needed options, values out of range or of the wrong form, an unknown
  // name, options that clash, an option without its value and a bare word. In "1415*," it is the
  // empty pattern after the comma that fails.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--line", "/dev/ttyS0"},
      {"--door-user", "sbbs"},
      with({"--bbs", "localhost"}),
      with({"--rings", "0"}),
      with({"--lend-limit", "0"}),
      with({"--speed", "fast"}),
      with({"--escape-char", "200"}),
      with({"--init", ""}),
      with({"--lend-socket", "relative/path"}),
      with({"--dial-allow", "1-800*"}),
      with({"--dial-allow", "1*800"}),
      with({"--dial-allow", "1415*,"}),
      with({"--dial-allow", ""}),
      with({"--frobnicate", "1"}),
      with({"--line", "/dev/ttyS1", "--any-door"}),  // which modem would a door get?
      with({"--lend-port", "3001"}),
      with({"--door-user"}),
      {"/dev/ttyS0"},
  };
  for (const std::vector<std::string>& args : bad) {
    // Fresh options for each row are essential: a refused line leaves its earlier fields set, so
    // the --line of the second row would make the third, with only --door-user, pass.
    FrontendOptions o;
    std::string error;
    EXPECT_FALSE(parse_frontend_options(args, o, error)) << ::testing::PrintToString(args);
    // A refusal must also come with a reason.
    EXPECT_FALSE(error.empty());
  }
  FrontendOptions o;
  std::string error;
  // The loop above asks only for some message; this one is compared in full because it tells the
  // user which option to use instead.
  EXPECT_FALSE(parse_frontend_options(with({"--lend-port", "3001"}), o, error));
  EXPECT_EQ(error,
            "--lend-port: doors borrow a line at the lending socket now (--lend-socket, "
            "TARVANCE_COM1=rfc2217+unix:PATH)");
}

}  // namespace
}  // namespace tarvance::frontend
