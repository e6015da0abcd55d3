// Whole visits in a door directory as a BBS sets one up: SFDOORS.DAT in the current directory,
// the program's own files in the RNFiles directory under names in any case, and options on the
// command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "visit/settings.h"

namespace tarvance {
namespace {

using testing::run_visit;
using testing::SimPc;
using testing::SimPcOptions;
using testing::TempDir;

std::string example(const std::string& name) {
  std::ifstream in(std::string(TARVANCE_SOURCE_DIR) + "/examples/door/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

/// A visit whose door file is the example with `phone`, whose program files lie in the
/// directory "Doors" under lower-case names, run with `args`.
struct DoorVisit {
  DoorVisit(const std::vector<std::string>& args, const std::string& phone) {
    std::filesystem::create_directory(files.path() + "/Doors");
    for (const char* name :
         {"MESSAGES.TXT", "RNAreaCd.LST", "RNBad.LST", "RNExchng.LST", "RNUser.LST"}) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      files.write("Doors/" + lower, example(name));
    }
    door = lines_of(example("SFDOORS.DAT"));
    door[30] = phone;
    SimPcOptions options;
    options.args = args;
    options.environment = {"RNFiles=" + files.path() + "/doors"};
    sim = std::make_unique<SimPc>(options);
    sim->dir.write("SFDOORS.DAT", joined(door));
  }

  TempDir files;
  std::vector<std::string> door;
  std::unique_ptr<SimPc> sim;
};

TEST(DoorDirectory, AnOptionTakesEffectAndTheLogRecordsTheEnding) {
  DoorVisit visit({"sl=5", "LD=N"}, "415-555-0123");
  SimPc& sim = *visit.sim;
  sim.type_at(2000, "Y");
  Settings settings;
  settings.logging_enabled = true;
  auto r = run_visit(sim, settings);
  EXPECT_EQ(r.exit_code, 0);
  std::string screen = sim.screen();
  // SL=5 against the door file's level 5, and the message slot from MESSAGES.TXT.
  EXPECT_NE(screen.find("You are already a validated user.  No callback is needed."),
            std::string::npos)
      << screen;
  EXPECT_EQ(visit.files.read("Doors/Tarvance.Log"),
            "\r\nJOHN SMITH:  ran Tarvance at 14:00 on 3/7/92\r\n"
            "      Caller already validated.  Program halted.\r\n");
  EXPECT_FALSE(visit.files.exists("Doors/RNTemp.Log"));
  // Nothing was upgraded: the door file is as the host wrote it.
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), joined(visit.door));
}

TEST(DoorDirectory, ALimitedUpgradeRewritesOnlyTheLevelAndTheTime) {
  DoorVisit visit({"MA=15", "MT=20"}, "408-555-0123");
  SimPc& sim = *visit.sim;
  sim.type_at(2000, "Y");
  auto r = run_visit(sim, Settings());
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> after = lines_of(sim.dir.read("SFDOORS.DAT"));
  ASSERT_EQ(after.size(), 33u);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 10 || i == 15) continue;
    EXPECT_EQ(after[i], visit.door[i]) << "line " << i + 1;
  }
  EXPECT_EQ(after[10], "15");
  // Seconds since midnight at the upgrade (the visit began at 14:00), less the mark in line 15,
  // less the 40 minutes that the limited 20 fall short of the caller's daily 60.
  const int expected = 14 * 3600 - std::stoi(visit.door[14]) - 40 * 60;
  int adjust = std::stoi(after[15]);
  EXPECT_GE(adjust, expected);
  EXPECT_LE(adjust, expected + r.elapsed_ms / 1000);
  EXPECT_EQ(visit.files.read("Doors/rnuser.lst"),
            example("RNUser.LST") + "408-555-0123, JOHN SMITH\r\n");
  EXPECT_NE(sim.screen().find("raised to 15 (LIMITED ACCESS),"), std::string::npos);
  EXPECT_FALSE(visit.files.exists("Doors/Tarvance.Log"));
  EXPECT_FALSE(visit.files.exists("Doors/RNTemp.Log"));
}

TEST(DoorDirectory, MissingFilesEndWithTheirReasons) {
  {
    DoorVisit visit({}, "415-555-0123");
    std::filesystem::remove(visit.sim->dir.path() + "/SFDOORS.DAT");
    auto r = run_visit(*visit.sim, Settings());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.elapsed_ms, 1500);
    EXPECT_EQ(visit.sim->row(1).substr(0, 60),
              "Can't find SFDOORS.DAT in this directory.  Returning to BBS.");
  }
  {
    DoorVisit visit({}, "415-555-0123");
    std::filesystem::remove(visit.files.path() + "/Doors/messages.txt");
    auto r = run_visit(*visit.sim, Settings());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.elapsed_ms, 1500);
    EXPECT_EQ(visit.sim->row(1).substr(0, 45), "MESSAGES.TXT file not found.  Program halted.");
  }
}

}  // namespace
}  // namespace tarvance
