// Whole visits with Synchronet as the host, on the simulated modem: Synchronet writes its
// 32-line drop file into the node directory, the door runs in its own start-up directory with
// TARVANCE_DOOR_FILE pointing there, and after the door ends Synchronet applies MODUSER.DAT to
// the caller's user record. What counts is the record afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "sim/hayes_modem.h"
#include "synchronet_node.h"

namespace tarvance {
namespace {

using testing::DropLineEnds;
using testing::numbered_messages;
using testing::run_visit;
using testing::SimPc;
using testing::SimPcOptions;
using testing::SynchronetNode;
using testing::SynchronetUser;
using testing::VisitResult;

// The SimPc's clock starts at 14:00:00; the caller logged on five minutes before.
constexpr int kNowS = 14 * 3600;
constexpr int kLogonS = kNowS - 300;
const char kSuccess[] = "Congratulations, you've been TARVANCED!!!";

CallerScript agreeing_caller() {
  return CallerScript()
      .wait_for("(Y/N) ? ")
      .type("Y")
      .wait_for("Enter A, B, C or D: ")
      .type("A")
      .wait_for("Ready (Y/N) ? ")
      .type("Y");
}

CallerScript password_typist(const std::vector<std::string>& answers) {
  CallerScript c;
  for (const std::string& a : answers) c.wait_for("Enter your Password: ").type(a + "\r");
  return c;
}

/// A Synchronet node, the door's start-up directory with its files, the modem, and a visit.
struct SynchronetVisit {
  /// `sysop_environment` comes after Synchronet's and wins over it; "%n" in it is the node
  /// directory, as in Synchronet's command lines.
  SynchronetVisit(const std::vector<std::string>& args, CallerScript caller,
                  DropLineEnds ends = DropLineEnds::kLf,
                  const std::vector<std::string>& sysop_environment = {}) {
    SimPcOptions options;
    options.args = args;
    options.environment = node.environment();
    for (std::string entry : sysop_environment) {
      if (size_t at = entry.find("%n"); at != std::string::npos) {
        entry.replace(at, 2, node.node_dir());
      }
      options.environment.push_back(entry);
    }
    sim = std::make_unique<SimPc>(options);
    sim->dir.write("MESSAGES.TXT", numbered_messages());
    sim->dir.write("RNAreaCd.LST", "415\r\n");
    sim->dir.write("RNExchng.LST", "555\r\n");
    HayesModemOptions modem_options;
    modem_options.caller = std::move(caller);
    modem = &sim->attach_modem(std::move(modem_options));
    drop_file_ends = ends;
  }

  /// Synchronet starts the door and, once it has ended, reads MODUSER.DAT back.
  VisitResult run() {
    node.prepare_program(user, drop_file_ends, kLogonS, kNowS);
    VisitResult r = run_visit(*sim, Settings{});
    user_data = node.read("MODUSER.DAT");
    took_user_data = node.finish_program(user);
    return r;
  }
  std::string callback_caller() const { return modem->calls().at(1).received; }
  std::string first_caller() const { return modem->calls().at(0).received; }

  SynchronetNode node;
  SynchronetUser user;
  const SynchronetUser before = user;
  std::unique_ptr<SimPc> sim;
  HayesModem* modem;
  DropLineEnds drop_file_ends;
  std::string user_data;
  bool took_user_data = false;
};

// The stand-in's drop file, line by line as Synchronet writes SFDOORS.DAT: no line 33.
TEST(SynchronetHost, TheDropFileIsSynchronetsThirtyTwoLines) {
  SynchronetNode node;
  const std::string lines = "27\nJOHN SMITH\nSECRET\nJOHN\n38400\n1\n55\n50400\n" +
                            node.node_dir() +
                            "\nTRUE\n5\n0\n0\n60\n50100\n0\nFALSE\nFALSE\nFALSE\n38400\nFALSE\n"
                            "0\n0\n1\n15\n0\n100000\n0\n0\n0\n415-555-0123\nSan Francisco, CA\n";
  for (DropLineEnds ends : {DropLineEnds::kCrLf, DropLineEnds::kLf}) {
    std::string want;
    for (char c : lines)
      want += ends == DropLineEnds::kCrLf && c == '\n' ? "\r\n" : std::string(1, c);
    node.prepare_program(SynchronetUser{}, ends, kLogonS, kNowS);
    EXPECT_EQ(node.read("SFDOORS.DAT"), want);
  }
}

// The stand-in takes MODUSER.DAT as Synchronet does: the level only from a line that starts
// with a digit and holds less than 90, and nothing from a line that is missing or empty.
TEST(SynchronetHost, TheStandInReadsModuserDatAsSynchronetDoes) {
  struct Case {
    std::string user_data;
    int level;
    int64_t credits;
    std::string flag_set_1;
  };
  const Case cases[] = {
      {"0\r\n20\r\n", 20, 0, "AB"},
      {"0\n20\n", 20, 0, "AB"},
      {"0\r\n90\r\n", 5, 0, "AB"},
      {"0\r\n-20\r\n", 5, 0, "AB"},
      {"0\r\n 20\r\n", 5, 0, "AB"},
      {"7\r\n", 5, 7, "AB"},
      {"0\r\n20\r\n0\r\nC\r\n", 20, 0, "ABC"},
      {"0\r\n20\r\n0\r\n-A\r\n", 20, 0, "B"},
  };
  for (const Case& c : cases) {
    SynchronetNode node;
    SynchronetUser user;
    node.prepare_program(user, DropLineEnds::kLf, kLogonS, kNowS);
    std::ofstream(node.node_dir() + "MODUSER.DAT", std::ios::binary) << c.user_data;
    EXPECT_TRUE(node.finish_program(user));
    EXPECT_EQ(user.level, c.level) << c.user_data;
    EXPECT_EQ(user.credits, c.credits) << c.user_data;
    EXPECT_EQ(user.flag_sets[0], c.flag_set_1) << c.user_data;
    EXPECT_FALSE(node.exists("MODUSER.DAT"));
  }
}

TEST(SynchronetHost, AVerifiedCallersRecordGoesToTheGrantLevel) {
  for (DropLineEnds ends : {DropLineEnds::kCrLf, DropLineEnds::kLf}) {
    SynchronetVisit t({"SL=20", "VT=45"}, agreeing_caller(), ends);
    t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
    VisitResult r = t.run();
    SCOPED_TRACE(t.modem->transcript().dump());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(t.callback_caller().find(kSuccess), std::string::npos);
    EXPECT_NE(t.callback_caller().find("NEW SECURITY LEVEL\xFA\xFA\xFA\xFA\xFA\xFA:   20"),
              std::string::npos);
    EXPECT_EQ(t.user_data, "0\r\n20\r\n");
    EXPECT_TRUE(t.took_user_data);
    SynchronetUser want = t.before;
    want.level = 20;
    EXPECT_EQ(t.user, want);
    EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
    // The start-up directory got neither the door file nor MODUSER.DAT.
    EXPECT_FALSE(t.sim->dir.exists("SFDOORS.DAT"));
    EXPECT_FALSE(t.sim->dir.exists("MODUSER.DAT"));
  }
}

// A node directory too deep for a DOS path is reached through a drive letter.
TEST(SynchronetHost, TheNodeDirectoryMayBeADriveLetter) {
  SynchronetVisit t({"SL=20"}, agreeing_caller(), DropLineEnds::kLf,
                    {"TARVANCE_DRIVE_N=%n", "TARVANCE_DOOR_FILE=N:/SFDOORS.DAT"});
  t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
  EXPECT_EQ(t.run().exit_code, 0);
  EXPECT_EQ(t.user_data, "0\r\n20\r\n");
  EXPECT_EQ(t.user.level, 20);
}

TEST(SynchronetHost, ALimitedUpgradeGoesToTheLimitedLevel) {
  SynchronetVisit t({"MA=15", "MT=20"}, CallerScript().wait_for("(Y/N) ? ").type("Y"));
  t.user.phone = "602-555-0123";  // long distance, not called back
  VisitResult r = t.run();
  SCOPED_TRACE(t.modem->transcript().dump());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(t.first_caller().find("raised to 15 (LIMITED ACCESS),"), std::string::npos);
  EXPECT_EQ(t.user_data, "0\r\n15\r\n");
  SynchronetUser want = t.before;
  want.phone = "602-555-0123";
  want.level = 15;
  EXPECT_EQ(t.user, want);
  EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "602-555-0123, JOHN SMITH\r\n");
}

TEST(SynchronetHost, ARefusedOrFailedVisitLeavesTheRecord) {
  struct Case {
    const char* name;
    CallerScript caller;
    std::vector<FarEnd> dials;
    std::string ending;  // the last words on the local screen
  };
  const Case cases[] = {
      {"the caller says no",
       CallerScript().wait_for("(Y/N) ? ").type("N"),
       {},
       "Program Terminated by Caller.  Returning to BBS..."},
      {"three busy attempts",
       agreeing_caller(),
       {FarEnd::busy(), FarEnd::busy(), FarEnd::busy()},
       "      Returning to BBS..."},
      {"three wrong passwords",
       agreeing_caller(),
       {FarEnd::answers(password_typist({"guess", "secrets", "letmein"}))},
       "Too many errors.  Goodbye."},
  };
  for (const Case& c : cases) {
    SynchronetVisit t({"SL=20"}, c.caller);
    for (const FarEnd& far_end : c.dials) t.modem->on_dial(far_end);
    VisitResult r = t.run();
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_NE(t.sim->screen().find(c.ending), std::string::npos) << c.name << "\n"
                                                                 << t.sim->screen();
    EXPECT_FALSE(t.took_user_data) << c.name;
    EXPECT_EQ(t.user, t.before) << c.name;
    EXPECT_FALSE(t.sim->dir.exists("RNUser.LST")) << c.name;
  }
}

// MODUSER.DAT cannot be made (a directory holds its name): the door ends with the error's
// code before the caller is told of a new level, and the number is not recorded as verified,
// so the caller may try again.
TEST(SynchronetHost, AFailedWriteOfModuserDatEndsWithoutTheSuccessScreen) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string phone;
    CallerScript caller;
  };
  const Case cases[] = {
      {"a verified caller", {"SL=20"}, "415-555-0123", agreeing_caller()},
      {"limited access",
       {"MA=15", "MT=20"},
       "602-555-0123",
       CallerScript().wait_for("(Y/N) ? ").type("Y")},
  };
  for (const Case& c : cases) {
    SynchronetVisit t(c.args, c.caller);
    t.user.phone = c.phone;
    t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
    std::filesystem::create_directory(t.node.node_dir() + "MODUSER.DAT");
    std::ofstream(t.node.node_dir() + "MODUSER.DAT/kept") << "a sysop's file\n";
    VisitResult r = t.run();
    SCOPED_TRACE(t.modem->transcript().dump());
    EXPECT_EQ(r.exit_code, 5) << c.name;
    std::string received;
    for (const auto& call : t.modem->calls()) received += call.received;
    EXPECT_EQ(received.find(kSuccess), std::string::npos) << c.name;
    EXPECT_EQ(received.find("LIMITED ACCESS"), std::string::npos) << c.name;
    EXPECT_EQ(received.find("Now returning to BBS"), std::string::npos) << c.name;
    EXPECT_FALSE(t.took_user_data) << c.name;
    EXPECT_EQ(t.user.level, t.before.level) << c.name;
    EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "") << c.name;  // the number is not recorded
    std::vector<std::string> want_reports = {
        "The new level did not reach Synchronet: MODUSER.DAT could not be written.",
        "Runtime error 5: File access denied.", "File: " + t.node.node_dir() + "MODUSER.DAT",
        "ended: Runtime error 5: File access denied; exit code 5"};
    EXPECT_EQ(t.sim->reports, want_reports) << c.name;
  }
}

// The door file is looked for where TARVANCE_DOOR_FILE says, and nowhere else; the host's log
// learns which path was missing.
TEST(SynchronetHost, AMissingDropFileEndsWithReason15AndTheLogNamesItsPath) {
  SynchronetVisit t({}, CallerScript());
  t.sim->dir.write("SFDOORS.DAT", testing::sample_door_file());  // not the host's
  VisitResult r = run_visit(*t.sim, Settings{});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testing::trimmed(t.sim->row(1)),
            "Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
  EXPECT_EQ(t.sim->reports, (std::vector<std::string>{
                                "TARVANCE_DOOR_FILE names " + t.node.drop_file() +
                                    ", which cannot be opened "
                                    "(error 2)",
                                "Can't find SFDOORS.DAT in this directory.  Returning to BBS.",
                                "ended: SFDOORS.DAT is missing; the door returns to the BBS "
                                "(reason 15); exit code 0"}));
}

// With Spitfire as the host (the default) the door file is all the host reads back, and
// TARVANCE_DOOR_FILE may place it too.
TEST(SynchronetHost, SpitfireGetsTheDoorFileWhereverItLiesAndNoModuserDat) {
  for (const char* host : {"TARVANCE_HOST=spitfire", "TARVANCE_HOST="}) {
    SynchronetVisit t({"SL=20"}, agreeing_caller(), DropLineEnds::kCrLf, {host});
    t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
    VisitResult r = t.run();
    EXPECT_EQ(r.exit_code, 0) << host;
    EXPECT_NE(t.callback_caller().find(kSuccess), std::string::npos) << host;
    EXPECT_EQ(testing::crlf_lines(t.node.read("SFDOORS.DAT")).at(10), "20") << host;
    EXPECT_FALSE(t.took_user_data) << host;
    EXPECT_EQ(t.user, t.before) << host;
  }
}

}  // namespace
}  // namespace tarvance
