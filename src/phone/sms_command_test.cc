/*
 * Covers the command way in two parts: sms_command_argv is checked alone, on settings and the
 * argument lists they should give, and run_sms_command is checked with real child processes. For
 * the second, a small script in a temporary directory writes its arguments and standard input to a
 * file, which the test reads back once the call has seen the script exit.
 */
#include "phone/sms_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

// The setting split without a shell: neither the number nor the text can add an argument or
// a command, whatever they hold.
TEST(SmsCommand, SplitsTheSettingWithoutAShell) {
  struct Case {
    std::string setting;
    std::vector<std::string> argv;
    bool text_in_arguments;
  } cases[] = {
      {"gammu-smsd-inject TEXT %n -text %t",
       {"gammu-smsd-inject", "TEXT", "14155550123", "-text", "a b; rm -rf ~ $(id) \"q\""},
       true},
      {"/usr/local/bin/send \"--to=%p\" --from=\"My BBS\" 100%%",
       {"/usr/local/bin/send", "--to=+14155550123", "--from=My BBS", "100%"},
       false},
      {"  send   %n  ", {"send", "14155550123"}, false},
      {"send %x%", {"send", "%x%"}, false},
  };
  // The same text, with blanks, quotes and shell characters, goes to each row; it may show up in
  // argv only as one whole element, as in the first row. In "%x%" the unknown letter and the final
  // "%" both stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> argv;
    bool in_args = false;
    std::string error;
    ASSERT_TRUE(sms_command_argv(c.setting, "14155550123", "a b; rm -rf ~ $(id) \"q\"", argv,
                                 in_args, error))
        << error;
    EXPECT_EQ(argv, c.argv);
    EXPECT_EQ(in_args, c.text_in_arguments);
  }
  std::vector<std::string> argv;
  bool in_args = false;
  std::string error;
  EXPECT_FALSE(sms_command_argv("send \"%n", "1", "t", argv, in_args, error));
  EXPECT_EQ(error, "SmsCommand has a quote left open");
  // Blanks alone yield no word, so this passes the quote check and fails after it.
  EXPECT_FALSE(sms_command_argv("   ", "1", "t", argv, in_args, error));
  EXPECT_EQ(error, "SmsCommand is not set");
}

// The command runs; its exit code decides; without %t the message comes on standard input.
TEST(SmsCommand, RunsTheCommandAndReadsItsExitCode) {
  testing::TempDir dir;
  // A real clock, since the child runs in real time.
  RealClock clock;
  EventLoop loop(clock);
  const std::string out = dir.path() + "/got";
  const std::string script = dir.path() + "/send.sh";
  // Each argument is followed by "|", then standard input is appended, so "got" shows which way
  // the message came in. The ">" starts the file afresh on each run.
  dir.write("send.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > " + out + "\ncat >> " + out +
                           "\necho on stdout; echo on stderr >&2\nexit ${CODE:-0}\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  DeliveryReport r = run_sms_command(loop, script + " %p", "14155550123", "code 481592");
  EXPECT_EQ(r.delivery, Delivery::kDelivered) << r.detail;
  EXPECT_EQ(r.detail, "SmsCommand " + script + " exited 0");
  EXPECT_EQ(dir.read("got"), "+14155550123|code 481592\n");

  r = run_sms_command(loop, script + " %n %t", "14155550123", "code 481592");
  EXPECT_EQ(dir.read("got"), "14155550123|code 481592|");  // nothing on standard input

  // The quotes keep "exit 3" as one argument to sh, and the report names the program without its
  // arguments.
  r = run_sms_command(loop, "sh -c \"exit 3\"", "1", "t");
  EXPECT_EQ(r.delivery, Delivery::kFailed);
  EXPECT_EQ(r.detail, "SmsCommand sh exited 3");
  // A program that cannot be started is reported with the system's reason in place of an exit
  // code.
  r = run_sms_command(loop, dir.path() + "/missing %n", "1", "t");
  EXPECT_EQ(r.delivery, Delivery::kFailed);
  EXPECT_NE(r.detail.find("No such file"), std::string::npos) << r.detail;
}

}  // namespace
}  // namespace tarvance
