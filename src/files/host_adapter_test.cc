/*
 * Checks how the door picks its host BBS, refuses one it cannot serve, and hands a new security
 * level back. Some tests call find_host_setting and host_takes_levels directly and compare the
 * setting or the problem text they fill in. The start-up and write-back tests run a visit on a
 * simulated PC and judge it by exit code, screen rows, reports and files on disk. Refusal wording
 * is expected both as one text and again line by line at start-up, so a changed message has to be
 * changed in both places. The last test passes door files, split into lines, to the layout
 * recognition.
 */
#include "files/host_adapter.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "control/start_up.h"
#include "harness.h"
#include "host/clock.h"
#include "pc/dos.h"
#include "synchronet_node.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

// Second line of a refusal. The problem text joins it to the first with a CR LF, while the
// start-up test finds it as a screen row and a report of its own.
const std::string kAborted = "Make necessary correction.  Program aborted.";

TEST(FindHostSetting, FromTheEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    BbsHost host;
    // An empty user_data_file means no second file is expected, as in the Spitfire cases.
    std::string door_file, user_data_file;
  };
  const std::string node = "/sbbs/node1/";
  // With the 10 characters of SFDOORS.DA this gives 54 + 10 = 64, the longest path accepted.
  const std::string long_dir = "/" + std::string(52, 'a') + "/";  // 54 characters
  const Case cases[] = {
      {{}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
      {{"TARVANCE_HOST="}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
      {{"TARVANCE_HOST=spitfire"}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
      {{"TARVANCE_DOOR_FILE=" + node + "SFDOORS.DAT"},
       BbsHost::kSpitfire,
       node + "SFDOORS.DAT",
       ""},
      {{"TARVANCE_HOST=synchronet", "TARVANCE_DOOR_FILE=" + node + "SFDOORS.DAT"},
       BbsHost::kSynchronet,
       node + "SFDOORS.DAT",
       node + "MODUSER.DAT"},
      {{"TARVANCE_HOST=Synchronet", "TARVANCE_DOOR_FILE="},
       BbsHost::kSynchronet,
       "SFDOORS.DAT",
       "MODUSER.DAT"},
      {{"tarvance_host=SYNCHRONET", "TARVANCE_DOOR_FILE=C:\\SBBS\\NODE1\\sfdoors.dat"},
       BbsHost::kSynchronet,
       "C:\\SBBS\\NODE1\\sfdoors.dat",
       "C:\\SBBS\\NODE1\\MODUSER.DAT"},
      {{"TARVANCE_HOST=synchronet", "TARVANCE_DOOR_FILE=N:SFDOORS.DAT"},
       BbsHost::kSynchronet,
       "N:SFDOORS.DAT",
       "N:MODUSER.DAT"},
      {{"TARVANCE_DOOR_FILE=" + long_dir + "SFDOORS.DA"},  // 64 characters
       BbsHost::kSpitfire,
       long_dir + "SFDOORS.DA",
       ""},
      // Synchronet's environment names the host when TARVANCE_HOST does not; the door file is
      // then looked for (find_synchronet_door_file) unless TARVANCE_DOOR_FILE names it.
      {{"SBBSNODE=" + node, "SBBSCTRL=/sbbs/ctrl/"},
       BbsHost::kSynchronet,
       "SFDOORS.DAT",
       "MODUSER.DAT"},
      {{"SBBSNODE=" + node, "SBBSCTRL=/sbbs/ctrl/", "TARVANCE_DOOR_FILE=" + node + "DOOR.DAT"},
       BbsHost::kSynchronet,
       node + "DOOR.DAT",
       node + "MODUSER.DAT"},
      {{"SBBSNODE=" + node, "SBBSCTRL=/sbbs/ctrl/", "TARVANCE_HOST=spitfire"},
       BbsHost::kSpitfire,
       "SFDOORS.DAT",
       ""},
      {{"SBBSNODE=" + node, "SBBSCTRL=/sbbs/ctrl/", "TARVANCE_HOST="},
       BbsHost::kSynchronet,
       "SFDOORS.DAT",
       "MODUSER.DAT"},
      {{"SBBSNODE=" + node}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
      {{"SBBSNODE=" + node, "SBBSCTRL="}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
      {{"SBBSCTRL=/sbbs/ctrl/"}, BbsHost::kSpitfire, "SFDOORS.DAT", ""},
  };
  for (const Case& c : cases) {
    SimClock clock;
    Dos dos(clock, {}, c.environment);
    HostSetting setting;
    Text problem;
    std::string label = ::testing::PrintToString(c.environment);
    EXPECT_TRUE(find_host_setting(dos, setting, problem)) << label << ": " << problem.str();
    EXPECT_EQ(setting.host, c.host) << label;
    // DOS keeps the names in capitals: tarvance_host names the host too.
    const bool named_host = std::any_of(c.environment.begin(), c.environment.end(), [](auto& e) {
      // 14 is the length of "TARVANCE_HOST=", so a longer entry has a value. An entry with nothing
      // after the equals sign counts as unset, which lets Synchronet's own variables decide.
      return strncasecmp(e.c_str(), "TARVANCE_HOST=", 14) == 0 && e.size() > 14;
    });
    // The expected source follows the order of precedence: a non-empty TARVANCE_HOST first, then
    // Synchronet's environment, then the default. A case with SBBSNODE, SBBSCTRL and
    // TARVANCE_HOST=spitfire therefore expects kTarvanceHost.
    EXPECT_EQ(setting.found_by, named_host ? HostFoundBy::kTarvanceHost
                                : c.host == BbsHost::kSynchronet
                                    ? HostFoundBy::kSynchronetEnvironment
                                    : HostFoundBy::kDefault)
        << label;
    EXPECT_EQ(setting.door_file.str(), c.door_file) << label;
    bool named = std::any_of(c.environment.begin(), c.environment.end(), [](const auto& e) {
      // sizeof counts the closing NUL of the literal, hence the 1 taken off: 20 - 1 = 19
      // characters up to and including the equals sign.
      return e.starts_with("TARVANCE_DOOR_FILE=") && e.size() > sizeof "TARVANCE_DOOR_FILE=" - 1;
    });
    // The flag tells a door file the sysop named from the default SFDOORS.DAT, which the path
    // alone could not show.
    EXPECT_EQ(setting.door_file_named, named) << label;
    // MODUSER.DAT replaces what follows the last slash, backslash or drive colon of the door
    // file's path, so N:SFDOORS.DAT gives N:MODUSER.DAT.
    EXPECT_EQ(setting.user_data_file.str(), c.user_data_file) << label;
  }
}

TEST(FindHostSetting, ProblemsForTheSysop) {
  const std::string long_dir = "/" + std::string(52, 'a') + "/";  // 54 characters
  const std::string too_long =
      "TARVANCE_DOOR_FILE makes a path of more than 64 characters, which DOS refuses.";
  // The value is quoted as given, so a trailing blank is enough to make a host unknown, and 30
  // characters are cut to 20. A door file of 64 characters passes alone but is refused with
  // Synchronet, because MODUSER.DAT is one character longer than SFDOORS.DA: 54 + 11 = 65.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"TARVANCE_HOST=wildcat"},
       "TARVANCE_HOST is \"wildcat\": the door knows spitfire and synchronet."},
      {{"TARVANCE_HOST=synchronet "},
       "TARVANCE_HOST is \"synchronet \": the door knows spitfire and synchronet."},
      {{"TARVANCE_HOST=" + std::string(30, 'x')},
       "TARVANCE_HOST is \"" + std::string(20, 'x') +
           "\": the door knows spitfire and synchronet."},
      // 65 characters for the door file; with Synchronet, 65 for MODUSER.DAT beside it.
      {{"TARVANCE_DOOR_FILE=" + long_dir + "SFDOORS.DAT"}, too_long},
      {{"TARVANCE_HOST=synchronet", "TARVANCE_DOOR_FILE=" + long_dir + "SFDOORS.DA"}, too_long},
      {{"SBBSNNUM=twelve"}, "SBBSNNUM is \"twelve\", which is not a node number."},
      {{"SBBSNNUM=0"}, "SBBSNNUM is \"0\", which is not a node number."},
      {{"SBBSNNUM=65536"}, "SBBSNNUM is \"65536\", which is not a node number."},
  };
  for (const auto& [environment, first_line] : cases) {
    SimClock clock;
    Dos dos(clock, {}, environment);
    HostSetting setting;
    Text problem;
    EXPECT_FALSE(find_host_setting(dos, setting, problem)) << first_line;
    EXPECT_EQ(problem.str(), first_line + "\r\n" + kAborted);
  }
}

// No host is named here, so the node is read whichever host is chosen. Leading blanks are skipped,
// and an empty value is no fault but leaves node 0, although a written "0" is refused.
TEST(FindHostSetting, TheNodeFromSbbsnnum) {
  for (const auto& [value, node] :
       {std::pair{"1", 1}, std::pair{"12", 12}, std::pair{"  250", 250}, std::pair{"", 0}}) {
    SimClock clock;
    Dos dos(clock, {}, {std::string("SBBSNNUM=") + value});
    HostSetting setting;
    Text problem;
    EXPECT_TRUE(find_host_setting(dos, setting, problem)) << value;
    EXPECT_EQ(setting.node, node) << value;
  }
}

TEST(HostTakesLevels, SynchronetTakesLevelsBelowItsSysopLevels) {
  struct Case {
    BbsHost host;
    int16_t grant_level, limited_level;
    std::string problem;
  };
  // 89 and 90 sit on either side of the limit. Both levels are checked, and the message names the
  // option to mend: SL for grant_level, MA for limited_level. Spitfire has no such limit, so 255
  // passes.
  const Case cases[] = {
      {BbsHost::kSynchronet, 89, 0, ""},
      {BbsHost::kSynchronet, 10, 89, ""},
      {BbsHost::kSynchronet, 90, 0,
       "SL=90 is too high for Synchronet, which takes levels below 90 from a door."},
      {BbsHost::kSynchronet, 32767, 0,
       "SL=32767 is too high for Synchronet, which takes levels below 90 from a door."},
      {BbsHost::kSynchronet, 20, 99,
       "MA=99 is too high for Synchronet, which takes levels below 90 from a door."},
      {BbsHost::kSpitfire, 255, 200, ""},
  };
  for (const Case& c : cases) {
    HostSetting setting;
    setting.host = c.host;
    Settings s;
    s.grant_level = c.grant_level;
    s.limited_level = c.limited_level;
    Text problem;
    std::string label = std::to_string(c.grant_level) + "/" + std::to_string(c.limited_level);
    // An empty expected problem doubles as the expected result true; the text is compared only for
    // a refusal.
    EXPECT_EQ(host_takes_levels(setting, s, problem), c.problem.empty()) << label;
    if (!c.problem.empty()) {
      EXPECT_EQ(problem.str(), c.problem + "\r\n" + kAborted) << label;
    }
  }
}

// A host the door cannot serve stops it at start, before the log or any file, with its words
// on the local screen and on standard error.
TEST(StartUp, AHostTheDoorCannotServeStopsItBeforeTheLog) {
  struct Case {
    std::vector<std::string> args, environment;
    std::string first_line;
  };
  // The levels come from the command line and the host from the environment, so the check can only
  // be made once start-up has read both.
  const Case cases[] = {
      {{},
       {"TARVANCE_HOST=wildcat"},
       "TARVANCE_HOST is \"wildcat\": the door knows spitfire and synchronet."},
      {{"SL=95"},
       {"TARVANCE_HOST=synchronet"},
       "SL=95 is too high for Synchronet, which takes levels below 90 from a door."},
      {{"MA=90", "MT=30"},
       {"TARVANCE_HOST=synchronet"},
       "MA=90 is too high for Synchronet, which takes levels below 90 from a door."},
  };
  for (const Case& c : cases) {
    SimPcOptions options;
    options.args = c.args;
    options.environment = c.environment;
    SimPc sim(options);
    sim.dir.write("MESSAGES.TXT", "x\r\n");
    Settings settings;
    // Logging is switched on so that the missing RNTemp.Log below proves the stop came before the
    // log, not that logging was off.
    settings.logging_enabled = true;
    auto r = run_in_visit(sim, settings, [](Visit& v) { start_up(v); });
    // A refused start still ends with exit code 0, and no simulated time passes, so nothing may
    // wait before the program ends.
    EXPECT_EQ(r.exit_code, 0) << c.first_line;
    EXPECT_EQ(r.elapsed_ms, 0) << c.first_line;
    EXPECT_EQ(testing::trimmed(sim.row(1)), c.first_line);
    EXPECT_EQ(testing::trimmed(sim.row(2)), kAborted);
    EXPECT_EQ(sim.reports, (std::vector<std::string>{c.first_line, kAborted}));
    EXPECT_FALSE(sim.dir.exists("RNTemp.Log")) << c.first_line;
  }
}

TEST(StartUp, ReadsTheHostSetting) {
  SimPcOptions options;
  options.environment = {"TARVANCE_HOST=synchronet", "TARVANCE_DOOR_FILE=/sbbs/node1/SFDOORS.DAT"};
  // 89 is the highest level Synchronet takes, so start-up must get past the level check.
  options.args = {"SL=89"};
  SimPc sim(options);
  sim.dir.write("MESSAGES.TXT", "x\r\n");
  HostSetting got;
  auto r = run_in_visit(sim, Settings(), [&](Visit& v) {
    start_up(v);
    // Reached only if start_up returns. A start that ended the program would leave got at its
    // defaults and fail the comparisons below.
    got = v.host;
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(got.host, BbsHost::kSynchronet);
  EXPECT_EQ(got.door_file.str(), "/sbbs/node1/SFDOORS.DAT");
  EXPECT_EQ(got.user_data_file.str(), "/sbbs/node1/MODUSER.DAT");
}

/// Runs write_back_to_host with the host setting of `environment` and a new level of 20.
testing::VisitResult write_back(SimPc& sim) {
  return run_in_visit(sim, Settings(), [](Visit& v) {
    Text problem;
    // A failed ASSERT returns from the lambda alone, so write_back_to_host is not run with a
    // half-filled setting.
    ASSERT_TRUE(find_host_setting(v.pc.dos, v.host, problem)) << problem.str();
    v.door.new_level = 20;
    write_back_to_host(v);
  });
}

TEST(WriteBackToHost, SynchronetGetsTheLevelInModuserDatBesideTheDoorFile) {
  // Only this PC's directory is used. Keeping it apart from the directory of the PC that runs the
  // visit shows that the file follows TARVANCE_DOOR_FILE.
  SimPc probe;  // the node directory
  SimPcOptions options;
  options.environment = {"TARVANCE_HOST=synchronet",
                         "TARVANCE_DOOR_FILE=" + probe.dir.path() + "/SFDOORS.DAT"};
  SimPc sim(options);
  probe.dir.write("moduser.dat", "5\r\n99\r\n\r\nZ\r\n");  // left over: replaced whole
  const std::string drop_file = "27\nJOHN SMITH\nSECRET\n";
  probe.dir.write("SFDOORS.DAT", drop_file);
  EXPECT_EQ(write_back(sim).exit_code, 0);
  // The four old lines are gone, not just overwritten at the front, and the level 20 stands on the
  // second line. The file keeps its lower-case name, so the existing one was found in spite of its
  // letter case.
  EXPECT_EQ(probe.dir.read("moduser.dat"), "0\r\n20\r\n");
  // Synchronet never reads its drop file back: it stays as Synchronet wrote it.
  EXPECT_EQ(probe.dir.read("SFDOORS.DAT"), drop_file);
  // A MODUSER.DAT written without the door file's directory would have landed here.
  EXPECT_TRUE(std::filesystem::is_empty(sim.dir.path()));
}

TEST(WriteBackToHost, SpitfireReadsTheDoorFileAndGetsNothingElse) {
  for (const char* host : {"TARVANCE_HOST=", "TARVANCE_HOST=spitfire"}) {
    SimPcOptions options;
    options.environment = {host};
    SimPc sim(options);
    EXPECT_EQ(write_back(sim).exit_code, 0);
    // Index 10 is the eleventh line of the door file, where the new level is expected.
    EXPECT_EQ(testing::crlf_lines(sim.dir.read("SFDOORS.DAT")).at(10), "20") << host;
    EXPECT_FALSE(sim.dir.exists("MODUSER.DAT")) << host;
    EXPECT_TRUE(sim.reports.empty()) << host;
  }
}

TEST(WriteBackToHost, AFailureNamesTheFileAndEndsWithItsCode) {
  SimPcOptions options;
  options.environment = {"TARVANCE_HOST=synchronet"};
  SimPc sim(options);
  // A directory under the file's name makes the write fail whatever rights the user running the
  // test has.
  std::filesystem::create_directory(sim.dir.path() + "/MODUSER.DAT");
  EXPECT_EQ(write_back(sim).exit_code, 5);
  EXPECT_EQ(sim.reports,
            (std::vector<std::string>{
                "The new level did not reach Synchronet: MODUSER.DAT could not be written.",
                "Runtime error 5: File access denied.", "File: MODUSER.DAT"}));
  EXPECT_TRUE(std::filesystem::is_empty(sim.dir.path() + "/MODUSER.DAT"));
}

// Splits at LF and drops one CR before it, so "27\r\nJOHN\n" gives "27" and "JOHN". The closing LF
// adds no empty line.
std::vector<Text> lines_of(const std::string& file) {
  std::vector<Text> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    std::string line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(InSynchronetLayout, SynchronetsDropFileAndNoOther) {
  testing::SynchronetNode node;
  testing::SynchronetUser user;
  std::string with_33rd = testing::sample_door_file();
  // Cuts from the last "60" line onward, leaving 32 of the 33 lines.
  std::string without_33rd = with_33rd.substr(0, with_33rd.rfind("60\r\n"));
  // As Synchronet 3.20 wrote lines 25 to 28; the recognition must not depend on them.
  std::string version_3_20 = node.drop_file_text(user, testing::DropLineEnds::kLf, 50000, 50400);
  // 22 is the length of the three lines searched for, line ends included: 11 + 2 + 9. The search
  // text has bare LFs, so the file must be made with kLf.
  version_3_20.replace(version_3_20.find("4294967295\n0\n10490880\n"), 22, "15\n0\n100000\n");
  std::string no_drop_dir = node.drop_file_text(user, testing::DropLineEnds::kLf, 50000, 50400);
  // Only the node directory differs from a file that is recognised, so the refusal rests on that
  // change alone.
  no_drop_dir.replace(no_drop_dir.find(node.node_dir()), node.node_dir().size(), "C:\\BBS");
  const std::pair<std::string, bool> cases[] = {
      {node.drop_file_text(user, testing::DropLineEnds::kCrLf, 50000, 50400), true},
      {node.drop_file_text(user, testing::DropLineEnds::kLf, 50000, 50400), true},
      {version_3_20, true},
      {with_33rd, false},
      {without_33rd, false},  // 32 lines, but line 9 is no directory
      {no_drop_dir, false},
  };
  for (const auto& [file, synchronet] : cases) {
    EXPECT_EQ(in_synchronet_layout(lines_of(file)), synchronet) << file;
  }
}

}  // namespace
}  // namespace tarvance
