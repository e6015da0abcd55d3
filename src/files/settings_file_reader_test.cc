#include "files/settings_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_dir.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

std::vector<Text> lines_of(const std::vector<std::string>& lines) {
  return std::vector<Text>(lines.begin(), lines.end());
}

std::string entries_listing(const std::vector<SettingsEntry>& entries) {
  std::string out;
  for (const SettingsEntry& e : entries) {
    out += std::to_string(e.line) + ":" + (e.node ? "node " + std::to_string(e.node) + ":" : "") +
           std::string(e.key) + "=" + e.value.str() + ";";
  }
  return out;
}

TEST(ParseSettingsLines, TheSettingsOfAFile) {
  std::vector<SettingsEntry> entries;
  std::vector<SettingsProblem> problems = parse_settings_lines(
      lines_of({"# the BBS's lines", "", "   ; another comment", "COM1 = rfc2217://127.0.0.1:3001",
                "node 12: COM1 = rfc2217://127.0.0.1:3012", "\tNode 3 :com2=/dev/ttyS1   ",
                "node12:COM3 =", "sl = 20", "VT=45", "LD = yes", "MA = $F", "MT = -5",
                "COM4 = ip232://127.0.0.1:4000 # not a comment here"}),
      entries);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(entries_listing(entries),
            "4:COM1=rfc2217://127.0.0.1:3001;5:node 12:COM1=rfc2217://127.0.0.1:3012;"
            "6:node 3:COM2=/dev/ttyS1;7:node 12:COM3=;8:SL=20;9:VT=45;10:LD=yes;11:MA=$F;"
            "12:MT=-5;13:COM4=ip232://127.0.0.1:4000 # not a comment here;");
}

// Each line that is not a setting is named with its number and what is wrong; the good lines
// around it are still read.
TEST(ParseSettingsLines, EachBadLineIsNamed) {
  struct Case {
    std::string line;
    std::string problem;
  };
  const Case cases[] = {
      {"COM1 rfc2217://127.0.0.1:3001",
       "\"COM1 rfc2217://127.0.0.1:3001\" is not a setting: write KEY = VALUE, or node N: KEY = "
       "VALUE"},
      {"COMM1 = /dev/ttyS0",
       "no setting is called \"COMM1\" (man tarvance.conf lists the settings)"},
      {"= 20", "no setting is called \"\" (man tarvance.conf lists the settings)"},
      {"node: COM1 = /dev/ttyS0", "\"node\" is not \"node N\" with a node number from 1 to 65535"},
      {"node 0: COM1 = /dev/ttyS0",
       "\"node 0\" is not \"node N\" with a node number from 1 to 65535"},
      {"node 65536: COM1 = /dev/ttyS0",
       "\"node 65536\" is not \"node N\" with a node number from 1 to 65535"},
      {"node 1x: COM1 = /dev/ttyS0",
       "\"node 1x\" is not \"node N\" with a node number from 1 to 65535"},
      {"port 1: COM1 = /dev/ttyS0",
       "\"port 1\" is not \"node N\" with a node number from 1 to 65535"},
      {"node 12: SL = 20", "SL is the same on every node: write it without \"node 12:\""},
      {"COM1 = tcp://127.0.0.1:3001",
       "COM1 = \"tcp://127.0.0.1:3001\" is no line: give a device path, rfc2217://HOST:PORT, "
       "ip232://HOST:PORT or rfc2217+unix:PATH, or nothing for no line"},
      {"COM1 = rfc2217+unix:/run/tarvance/frontend", ""},
      {"SL = twenty", "SL = \"twenty\" is not a number from -32768 to 32767"},
      {"SL = 32768", "SL = \"32768\" is not a number from -32768 to 32767"},
      {"SL = 20 ", ""},
      {"SL = 2 0", "SL = \"2 0\" is not a number from -32768 to 32767"},
      {"SL =", "SL = \"\" is not a number from -32768 to 32767"},
      {"LD = maybe", "LD = \"maybe\": give Y or N"},
      {"LD = n", ""},
      {"COM1 = " + std::string(50, 'x') + "://",
       "COM1 = \"" + std::string(40, 'x') +
           "...\" is no line: give a device path, "
           "rfc2217://HOST:PORT, ip232://HOST:PORT or rfc2217+unix:PATH, or nothing for no line"},
  };
  for (const Case& c : cases) {
    std::vector<SettingsEntry> entries;
    std::vector<SettingsProblem> problems =
        parse_settings_lines(lines_of({"VT = 45", c.line, "MT = 20"}), entries);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.line << ": " << problems[0].what.str();
      EXPECT_EQ(entries.size(), 3u) << c.line;
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0].line, 2) << c.line;
    EXPECT_EQ(problems[0].what.str(), c.problem);
    EXPECT_EQ(entries_listing(entries), "1:VT=45;3:MT=20;") << c.line;
  }
}

// A setting given twice for the same nodes is a fault of its own: the sysop cannot have meant
// both. The same key for another node, or for every node beside one, is not.
TEST(ParseSettingsLines, ASettingGivenTwice) {
  std::vector<SettingsEntry> entries;
  std::vector<SettingsProblem> problems = parse_settings_lines(
      lines_of({"COM1 = /dev/ttyS0", "node 2: COM1 = /dev/ttyS1", "com1 = /dev/ttyS2",
                "node 2: COM1 = /dev/ttyS3", "node 3: COM1 = /dev/ttyS3"}),
      entries);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 3);
  EXPECT_EQ(problems[0].what.str(), "COM1 is set on line 1 already");
  EXPECT_EQ(problems[1].line, 4);
  EXPECT_EQ(problems[1].what.str(), "COM1 for node 2 is set on line 2 already");
  SettingsFile file{"tarvance.conf", entries};
  EXPECT_EQ(setting_for_node(file, "COM1", 2)->value.str(), "/dev/ttyS1");
  EXPECT_EQ(setting_for_node(file, "COM1", 3)->value.str(), "/dev/ttyS3");
  EXPECT_EQ(setting_for_node(file, "COM1", 4)->value.str(), "/dev/ttyS0");
  EXPECT_EQ(setting_for_node(file, "COM1", 0)->value.str(), "/dev/ttyS0");
  EXPECT_EQ(setting_for_node(file, "COM2", 2), nullptr);
}

// Every key of the table is read by its own name, in either case.
TEST(ParseSettingsLines, EveryKeyOfTheTable) {
  for (const SettingKey& key : setting_keys()) {
    const std::string value = key.kind == SettingKind::kLine     ? "/dev/ttyS0"
                              : key.kind == SettingKind::kNumber ? "7"
                              : key.kind == SettingKind::kText
                                  ? std::string(key.choices.substr(0, key.choices.find('|')))
                                  : "Y";
    std::string lower(key.name);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const std::string& name : {std::string(key.name), lower}) {
      std::vector<SettingsEntry> entries;
      EXPECT_TRUE(parse_settings_lines(lines_of({name + " = " + value}), entries).empty()) << name;
      ASSERT_EQ(entries.size(), 1u) << name;
      EXPECT_EQ(entries[0].key, key.name);
    }
  }
}

/// read_settings_file with the settings file `text` (none when empty) in the data directory
/// and `system` as the system's.
struct ReadRun {
  ReadRun(const std::string& text, const std::string& system = "") {
    sim.dir.write("MESSAGES.TXT", "x\r\n");
    if (!text.empty()) sim.dir.write("tarvance.conf", text);
    Settings given;
    given.system_settings_file = Text(elsewhere.path() + "/tarvance.conf");
    if (!system.empty()) elsewhere.write("tarvance.conf", system);
    exit_code = run_in_visit(sim, given, [&](Visit& v) {
                  read_settings_file(v);
                  settings = v.settings;
                  file = v.settings_file;
                  finished = true;
                }).exit_code;
  }
  testing::TempDir elsewhere;  // the system's directory
  SimPc sim;
  int exit_code = -1;
  bool finished = false;
  Settings settings;
  SettingsFile file;
};

// The data directory's file wins; the system's is read only when the data directory has none;
// with neither, nothing is set.
TEST(ReadSettingsFile, TheDataDirectorysFileWinsOverTheSystems) {
  ReadRun both("SL = 20\n", "SL = 30\nVT = 60\n");
  EXPECT_EQ(both.settings.grant_level, 20);
  EXPECT_EQ(both.settings.grant_minutes, 30);  // nothing of the system's file
  ReadRun system("", "SL = 30\nVT = 60\nLD = Y\n");
  EXPECT_EQ(system.settings.grant_level, 30);
  EXPECT_EQ(system.settings.grant_minutes, 60);
  EXPECT_TRUE(system.settings.allow_long_distance);
  EXPECT_EQ(system.file.path.str(), system.elsewhere.path() + "/tarvance.conf");
  ReadRun none("");
  EXPECT_TRUE(none.finished);
  EXPECT_TRUE(none.file.path.empty());
  EXPECT_EQ(none.settings.grant_level, 10);
}

// A bad line stops the door at start, each bad line on the local screen and
// standard error with the file and its line, in the file's order.
TEST(ReadSettingsFile, BadLinesStopTheDoorAtStartAndEachIsNamed) {
  const std::string long_line = "COM1 = /dev/" + std::string(260, 'x');
  ReadRun run("SL = 20\n" + long_line + "\nLD = perhaps\r\nSL = 30\n");
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  const std::vector<std::string> want = {
      "tarvance.conf, line 2: longer than 255 characters",
      "tarvance.conf, line 3: LD = \"perhaps\": give Y or N",
      "tarvance.conf, line 4: SL is set on line 1 already",
      "Make necessary correction.  Program aborted.",
  };
  EXPECT_EQ(run.sim.reports, want);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(testing::trimmed(run.sim.row(static_cast<int>(i) + 1)), want[i]);
  }
}

// A settings file that is there but cannot be read stops the door: it would otherwise run
// without the lines the sysop gave it.
TEST(ReadSettingsFile, AFileThatCannotBeReadStopsTheDoor) {
  SimPc sim;
  sim.dir.write("MESSAGES.TXT", "x\r\n");
  std::filesystem::create_directory(sim.dir.path() + "/tarvance.conf");
  bool finished = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    read_settings_file(v);
    finished = true;
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sim.reports,
            (std::vector<std::string>{"tarvance.conf cannot be read (error 5)",
                                      "Make necessary correction.  Program aborted."}));
}

}  // namespace
}  // namespace tarvance
