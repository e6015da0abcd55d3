// Synchronet as the host, in-process on the simulated modem: the stand-in's drop file and its
// reading of MODUSER.DAT, and whole visits with Synchronet's environment, in which the door
// finds its host, its drop file wherever Synchronet put it, and its node's line in the
// settings file. What counts is the user record afterwards. The README's own command lines run
// through the stand-in as Synchronet runs them in e2e_synchronet_test.cc.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/start_up.h"
#include "harness.h"
#include "sim/hayes_modem.h"
#include "synchronet_node.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::DropLineEnds;
using testing::DropPlace;
using testing::numbered_messages;
using testing::run_in_visit;
using testing::run_visit;
using testing::SimPc;
using testing::SimPcOptions;
using testing::SynchronetNode;
using testing::SynchronetProgram;
using testing::SynchronetUser;
using testing::VisitResult;

// The SimPc's clock starts at 14:00:00 on 1992-03-07; the caller logged on five minutes before.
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

/// Sets a file's time of writing to `hour`:`minute` on the SimPc's day, local time.
void set_written_at(const std::string& path, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = 1992 - 1900;
  t.tm_mon = 2;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// A Synchronet node, the door's start-up directory (the SimPc's) with its files, the modem,
/// and a visit.
struct SynchronetVisit {
  /// `sysop_environment` comes after Synchronet's and wins over it; "%n" in it is the node
  /// directory.
  SynchronetVisit(const std::vector<std::string>& args, CallerScript caller, int node_number = 1,
                  const std::vector<std::string>& sysop_environment = {})
      : node(node_number) {
    SimPcOptions options;
    options.args = args;
    options.environment = node.environment(user);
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
  }

  /// Synchronet writes the drop file and starts the door and, once it has ended, reads
  /// MODUSER.DAT back.
  VisitResult run() {
    node.prepare_program(user, program, kLogonS, kNowS);
    drop_file_before = node.read_file(node.drop_file(program));
    VisitResult r = run_visit(*sim, Settings{});
    user_data = node.read_file(node.drop_dir(program.drop_place) + "MODUSER.DAT");
    took_user_data = node.finish_program(user, program);
    return r;
  }
  std::string callback_caller() const { return modem->calls().at(1).received; }
  std::string first_caller() const { return modem->calls().at(0).received; }

  SynchronetUser user;
  const SynchronetUser before = user;
  SynchronetNode node;
  SynchronetProgram program;
  std::unique_ptr<SimPc> sim;
  HayesModem* modem;
  std::string drop_file_before, user_data;
  bool took_user_data = false;
};

// The stand-in's drop file, line by line as the current Synchronet writes SFDOORS.DAT: no
// line 33, and the counts of 3.21c and later on lines 25 to 28.
TEST(SynchronetHost, TheDropFileIsSynchronetsThirtyTwoLines) {
  SynchronetNode node(12);
  const std::string lines = "27\nJOHN SMITH\nSECRET\nJOHN\n38400\n1\n55\n50400\n" +
                            node.node_dir() +
                            "\nTRUE\n5\n0\n0\n60\n50100\n0\nFALSE\nFALSE\nFALSE\n38400\nFALSE\n"
                            "0\n0\n12\n4294967295\n0\n10490880\n0\n0\n0\n415-555-0123\n"
                            "San Francisco, CA\n";
  for (DropLineEnds ends : {DropLineEnds::kCrLf, DropLineEnds::kLf}) {
    std::string want;
    for (char c : lines) {
      want += ends == DropLineEnds::kCrLf && c == '\n' ? "\r\n" : std::string(1, c);
    }
    EXPECT_EQ(node.drop_file_text(SynchronetUser{}, ends, kLogonS, kNowS), want);
  }
}

// Where "Place Drop File In" and "Lowercase Filename" put it, MODUSER.DAT deleted first.
TEST(SynchronetHost, TheDropFileGoesWhereTheProgramsSettingsSay) {
  struct Case {
    DropPlace place;
    bool lowercase;
    std::string file;
  };
  SynchronetNode node(3);
  const Case cases[] = {
      {DropPlace::kNodeDirectory, false, node.node_dir() + "SFDOORS.DAT"},
      {DropPlace::kTempDirectory, false, node.node_dir() + "temp/SFDOORS.DAT"},
      {DropPlace::kStartUpDirectory, true, node.startup_dir() + "sfdoors.dat"},
  };
  for (const Case& c : cases) {
    SynchronetProgram program;
    program.drop_place = c.place;
    program.lowercase_filename = c.lowercase;
    EXPECT_EQ(node.drop_file(program), c.file);
    std::ofstream(node.drop_dir(c.place) + "MODUSER.DAT") << "0\n99\n";
    node.prepare_program(SynchronetUser{}, program, kLogonS, kNowS);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
    EXPECT_FALSE(std::filesystem::exists(node.drop_dir(c.place) + "MODUSER.DAT")) << c.file;
  }
}

// Synchronet's command-line specifiers, after the cut at 100 characters.
TEST(SynchronetHost, TheCommandLineIsExpandedAsSynchronetExpandsIt) {
  SynchronetNode node(12);
  EXPECT_EQ(node.expand("a %f %n %# %h %p %% b", 14),
            "a " + node.node_dir() + "XTRN.DAT " + node.node_dir() + " 12 14 raw % b");
  EXPECT_EQ(node.expand("TARVANCE_SESSION_SOCKET=%H tarvance", 9),
            "TARVANCE_SESSION_SOCKET=9 tarvance");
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
      {"0\r\n89\r\n", 89, 0, "AB"},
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
    node.prepare_program(user, {}, kLogonS, kNowS);
    std::ofstream(node.node_dir() + "MODUSER.DAT", std::ios::binary) << c.user_data;
    EXPECT_TRUE(node.finish_program(user));
    EXPECT_EQ(user.level, c.level) << c.user_data;
    EXPECT_EQ(user.credits, c.credits) << c.user_data;
    EXPECT_EQ(user.flag_sets[0], c.flag_set_1) << c.user_data;
    EXPECT_FALSE(std::filesystem::exists(node.node_dir() + "MODUSER.DAT"));
  }
}

// With nothing but Synchronet's environment the door knows its host and finds the drop file
// wherever "Place Drop File In" put it, in either letter case; MODUSER.DAT goes beside it, and
// the drop file stays as Synchronet wrote it.
TEST(SynchronetHost, AVerifiedCallersLevelReachesTheRecordWhereverTheDropFileLies) {
  struct Case {
    DropPlace place;
    bool lowercase;
  };
  const Case cases[] = {{DropPlace::kNodeDirectory, false},
                        {DropPlace::kNodeDirectory, true},
                        {DropPlace::kTempDirectory, false}};
  for (const Case& c : cases) {
    SynchronetVisit t({"SL=20", "VT=45"}, agreeing_caller());
    t.program.drop_place = c.place;
    t.program.lowercase_filename = c.lowercase;
    t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
    VisitResult r = t.run();
    const std::string label = t.node.drop_file(t.program);
    SCOPED_TRACE(label);
    EXPECT_EQ(r.exit_code, 0) << t.modem->transcript().dump();
    EXPECT_NE(t.callback_caller().find(kSuccess), std::string::npos);
    EXPECT_NE(t.callback_caller().find("NEW SECURITY LEVEL\xFA\xFA\xFA\xFA\xFA\xFA:   20"),
              std::string::npos);
    EXPECT_EQ(t.user_data, "0\r\n20\r\n");
    EXPECT_TRUE(t.took_user_data);
    SynchronetUser want = t.before;
    want.level = 20;
    EXPECT_EQ(t.user, want);
    EXPECT_EQ(t.node.read_file(label), t.drop_file_before);
    EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
    // The start-up directory got neither a door file nor MODUSER.DAT.
    EXPECT_FALSE(t.sim->dir.exists("SFDOORS.DAT"));
    EXPECT_FALSE(t.sim->dir.exists("MODUSER.DAT"));
  }
}

// The start-up directory is every node's: a drop file there is this visit's only when it was
// written after the logon its line 15 gives, today (or yesterday, for a logon at a later time
// of day), and, the node being known, for this node.
TEST(SynchronetHost, ADropFileInTheStartUpDirectoryMustBeThisVisits) {
  struct Case {
    const char* what;
    int file_node;
    int written_day, written_hour, written_minute;
    bool taken;
  };
  const Case cases[] = {
      {"written at this visit's start", 1, 7, 13, 58, true},
      {"written in the same minute as the logon", 1, 7, 13, 55, true},
      {"written before the logon its line 15 gives", 1, 7, 9, 30, false},
      {"yesterday's, at a later hour", 1, 6, 15, 0, false},
      {"another node's", 2, 7, 13, 58, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynchronetVisit t({"SL=20"}, agreeing_caller());
    t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
    SynchronetNode other(c.file_node);
    t.sim->dir.write("SFDOORS.DAT",
                     other.drop_file_text(t.user, DropLineEnds::kLf, kLogonS, kNowS));
    set_written_at(t.sim->dir.path() + "/SFDOORS.DAT", c.written_day, c.written_hour,
                   c.written_minute);
    VisitResult r = run_visit(*t.sim, Settings{});
    EXPECT_EQ(r.exit_code, 0);
    if (c.taken) {
      EXPECT_EQ(t.sim->dir.read("MODUSER.DAT"), "0\r\n20\r\n");
      continue;
    }
    EXPECT_FALSE(t.sim->dir.exists("MODUSER.DAT"));
    EXPECT_EQ(testing::trimmed(t.sim->row(1)),
              "Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
    ASSERT_EQ(t.sim->reports.size(), 5u);  // the three places, the screen's line, the ending
    EXPECT_EQ(t.sim->reports[0], "no door file in the node directory (SBBSNODE): " +
                                     t.node.node_dir() + "SFDOORS.DAT: not there");
    EXPECT_EQ(t.sim->reports[1], "no door file in the node's temporary directory: " +
                                     t.node.node_dir() + "temp/SFDOORS.DAT: not there");
    EXPECT_TRUE(t.sim->reports[2].starts_with(
        "no door file in the start-up directory: SFDOORS.DAT: was written "))
        << t.sim->reports[2];
    EXPECT_NE(t.sim->reports[2].find(c.file_node == 1 ? ", before this visit's logon at 13:55:00"
                                                      : "for node 2, not node 1"),
              std::string::npos)
        << t.sim->reports[2];
  }
}

// The node directory's file is taken: an older one left in the start-up directory, which passes
// for this visit's by its own logon, is passed over for it.
TEST(SynchronetHost, TheNodeDirectoryComesFirst) {
  SynchronetVisit t({"SL=20"}, agreeing_caller());
  t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
  SynchronetUser someone_else = t.user;
  someone_else.name = "JANE DOE";
  t.sim->dir.write("SFDOORS.DAT",
                   t.node.drop_file_text(someone_else, DropLineEnds::kLf, kLogonS, kNowS));
  EXPECT_EQ(t.run().exit_code, 0);
  EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
  EXPECT_EQ(t.user_data, "0\r\n20\r\n");
  EXPECT_FALSE(t.sim->dir.exists("MODUSER.DAT"));
}

// A drop file left in the node directory from before the program's "Place Drop File In"
// changed passes for this visit's by its own logon, but this visit's, in the start-up
// directory, is newer: the old one is passed over.
TEST(SynchronetHost, AStaleDropFileInTheNodeDirectoryIsPassedOver) {
  SynchronetVisit t({"SL=20"}, agreeing_caller());
  t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
  SynchronetUser someone_else = t.user;
  someone_else.name = "JANE DOE";
  someone_else.password = "HERS";
  std::ofstream(t.node.node_dir() + "SFDOORS.DAT")
      << t.node.drop_file_text(someone_else, DropLineEnds::kLf, 9 * 3600, 9 * 3600 + 60);
  set_written_at(t.node.node_dir() + "SFDOORS.DAT", 7, 9, 1);
  t.sim->dir.write("SFDOORS.DAT", t.node.drop_file_text(t.user, DropLineEnds::kLf, kLogonS, kNowS));
  VisitResult r = run_visit(*t.sim, Settings{});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t.sim->dir.read("MODUSER.DAT"), "0\r\n20\r\n");
  EXPECT_EQ(t.sim->dir.read("RNUser.LST"), "415-555-0123, JOHN SMITH\r\n");
  EXPECT_FALSE(std::filesystem::exists(t.node.node_dir() + "MODUSER.DAT"));
}

// Each node takes its own COM1 from the settings file, past node 9 too; a node without a line
// of its own takes the one for every node, and TARVANCE_COM1 wins over the file.
TEST(SynchronetHost, EachNodeTakesItsOwnLineFromTheSettingsFile) {
  const std::string settings =
      "# every node's COM1 unless its own is given\n"
      "COM1 = rfc2217://127.0.0.1:3001\n"
      "node 1: COM1 = /dev/ttyS0\n"
      "node 12: COM1 = rfc2217://127.0.0.1:3012\n"
      "NODE 13:COM2=ip232://127.0.0.1:4013\n";
  struct Case {
    int node;
    std::vector<std::string> environment;
    std::string com1, com2;
  };
  const Case cases[] = {
      {1, {}, "/dev/ttyS0", ""},
      {12, {}, "rfc2217://127.0.0.1:3012", ""},
      {13, {}, "rfc2217://127.0.0.1:3001", "ip232://127.0.0.1:4013"},
      {2, {}, "rfc2217://127.0.0.1:3001", ""},
      {12, {"TARVANCE_COM1=/dev/ttyUSB0"}, "/dev/ttyUSB0", ""},
      {12, {"TARVANCE_COM1="}, "rfc2217://127.0.0.1:3012", ""},
  };
  for (const Case& c : cases) {
    SynchronetNode node(c.node);
    SimPcOptions options;
    options.environment = node.environment();
    options.environment.insert(options.environment.end(), c.environment.begin(),
                               c.environment.end());
    for (const std::string& e : c.environment) {
      if (e.starts_with("TARVANCE_COM1=")) options.com_lines[0] = e.substr(14);
    }
    SimPc sim(options);
    sim.dir.write("MESSAGES.TXT", numbered_messages());
    sim.dir.write("tarvance.conf", settings);
    std::string com1, com2;
    auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
      start_up(v);
      com1 = v.pc.serial.line_name(1);
      com2 = v.pc.serial.line_name(2);
    });
    const std::string label =
        "node " + std::to_string(c.node) + " " + ::testing::PrintToString(c.environment);
    EXPECT_EQ(r.exit_code, 0) << label << sim.screen();
    EXPECT_EQ(com1, c.com1) << label;
    EXPECT_EQ(com2, c.com2) << label;
  }
}

// A node directory too deep for a DOS path is reached through a drive letter.
TEST(SynchronetHost, TheNodeDirectoryMayBeADriveLetter) {
  SynchronetVisit t({"SL=20"}, agreeing_caller(), 1,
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
  EXPECT_EQ(t.node.read_file(t.node.drop_file()), t.drop_file_before);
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

// TARVANCE_DOOR_FILE still names the door file, and then it is looked for there alone; the
// host's log learns which path was missing.
TEST(SynchronetHost, TarvanceDoorFileStillNamesTheDoorFile) {
  SynchronetVisit t({}, CallerScript(), 1, {"TARVANCE_DOOR_FILE=%nDOOR.DAT"});
  t.node.prepare_program(t.user, t.program, kLogonS, kNowS);  // SFDOORS.DAT: not looked at
  VisitResult r = run_visit(*t.sim, Settings{});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(testing::trimmed(t.sim->row(1)),
            "Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
  EXPECT_EQ(t.sim->reports, (std::vector<std::string>{
                                "TARVANCE_DOOR_FILE names " + t.node.node_dir() +
                                    "DOOR.DAT, which cannot be opened (error 2)",
                                "Can't find SFDOORS.DAT in this directory.  Returning to BBS.",
                                "ended: SFDOORS.DAT is missing; the door returns to the BBS "
                                "(reason 15); exit code 0"}));
}

// TARVANCE_HOST=spitfire overrides Synchronet's environment: the door file is rewritten for
// the host to read back, and no MODUSER.DAT is written.
TEST(SynchronetHost, TarvanceHostSpitfireStillWins) {
  SynchronetVisit t({"SL=20"}, agreeing_caller(), 1,
                    {"TARVANCE_HOST=spitfire", "TARVANCE_DOOR_FILE=%nSFDOORS.DAT"});
  t.program.native = false;  // CR LF, as Spitfire's
  t.modem->on_dial(FarEnd::answers(password_typist({"secret"})));
  VisitResult r = t.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(t.callback_caller().find(kSuccess), std::string::npos);
  EXPECT_EQ(testing::crlf_lines(t.node.read_file(t.node.drop_file())).at(10), "20");
  EXPECT_FALSE(t.took_user_data);
  EXPECT_EQ(t.user, t.before);
}

}  // namespace
}  // namespace tarvance
