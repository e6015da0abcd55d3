// Faults injected into real visits: the built door (as built with the activity log on) as a
// process against the modem simulator over loopback RFC 2217. The simulator's connection
// closed or reset at each phase; SIGKILL at random moments of many verified visits; eight
// doors at once sharing one data directory. Afterwards every file is whole: SFDOORS.DAT the
// old file or the complete new one, RNUser.LST and Tarvance.Log their old text and whole lines.
//
// The short form runs in every test run; TARVANCE_FAULTS_FULL=1 (scripts/faults) adds the
// phases whose time limits take minutes to end the visit, and a hundred killed visits.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;

bool full_run() {
  const char* full = std::getenv("TARVANCE_FAULTS_FULL");
  return full != nullptr && *full == '1';
}

std::vector<std::string> crlf_lines(const std::string& text) {
  return testing::crlf_lines(text);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string verified_scenario(const std::string& password = "SECRET") {
  return "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
         "caller\n"
         "  wait \"Are you ready to proceed (Y/N) ? \"\n"
         "  type \"Y\"\n"
         "  wait \"Enter A, B, C or D: \"\n"
         "  type \"A\"\n"
         "  wait \"Ready (Y/N) ? \"\n"
         "  type \"Y\"\n"
         "dial * answers\n"
         "  wait \"Enter your Password: \"\n"
         "  type \"" +
         password + "\\r\"\n";
}

/// One node of a BBS: a door directory made from examples/door (or sharing a data directory
/// given by RNFiles), the simulator with a scenario, and the door run against it.
class Node {
 public:
  Node(EventLoop& loop, const std::string& data_dir = "") : loop_(loop), data_dir_(data_dir) {
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      std::string name = f.path().filename().string();
      if (!data_dir_.empty() && name != "SFDOORS.DAT")
        continue;
      std::filesystem::copy_file(f.path(), dir.path() + "/" + name);
    }
    old_door_file = dir.read("SFDOORS.DAT");
  }

  void set_door_line(int n, const std::string& text) {
    std::vector<std::string> lines = crlf_lines(dir.read("SFDOORS.DAT"));
    lines.at(n - 1) = text;
    std::string out;
    for (const std::string& l : lines)
      out += l + "\r\n";
    dir.write("SFDOORS.DAT", out);
    old_door_file = out;
  }

  /// Starts the simulator and the door; false (with the reason) when either cannot start.
  bool start(const std::string& scenario, const std::vector<std::string>& sim_args = {},
             std::string* why = nullptr) {
    dir.write("visit.scenario", scenario);
    std::vector<std::string> argv = {TARVANCE_MODEMSIM,
                                     "--scenario",
                                     dir.path() + "/visit.scenario",
                                     "--transcript",
                                     dir.path() + "/transcript.txt",
                                     "--time-limit",
                                     "400"};
    argv.insert(argv.end(), sim_args.begin(), sim_args.end());
    std::string error;
    sim = ChildProcess::spawn(loop_, {argv, {}, dir.path(), dir.path() + "/modemsim.err", true},
                              error);
    if (!sim || !sim->wait_for_output("\n", loop_.now_us() + 30 * kS)) {
      if (why)
        *why = "the simulator did not start: " + error + dir.read("modemsim.err");
      return false;
    }
    std::string url = sim->output().substr(0, sim->output().find('\n'));
    door = ChildProcess::spawn(loop_,
                               {{TARVANCE_LOGGING_DOOR},
                                {"TARVANCE_COM1=" + url, "RNFiles=" + data_dir_},
                                dir.path(),
                                dir.path() + "/door.out",
                                false},
                               error);
    started_us = loop_.now_us();
    if (!door && why)
      *why = "the door did not start: " + error;
    return door != nullptr;
  }

  /// Seconds since the door started.
  double seconds() const { return (loop_.now_us() - started_us) / 1e6; }
  std::string transcript() const { return dir.read("transcript.txt"); }
  std::string data(const std::string& name) const {
    return data_dir_.empty() ? dir.read(name) : read_file(data_dir_ + "/" + name);
  }

  /// SFDOORS.DAT is the old file or the whole new one: 33 lines, the level granted, every other
  /// line but the time as it was.
  void expect_door_file_whole() const {
    std::string now = dir.read("SFDOORS.DAT");
    if (now == old_door_file)
      return;
    std::vector<std::string> got = crlf_lines(now), want = crlf_lines(old_door_file);
    ASSERT_EQ(got.size(), want.size()) << "SFDOORS.DAT is partial:\n" << now;
    ASSERT_TRUE(now.ends_with("\r\n")) << now;
    EXPECT_EQ(got[10], "10");
    for (size_t i = 0; i < want.size(); ++i) {
      if (i != 10 && i != 15) {
        EXPECT_EQ(got[i], want[i]) << "SFDOORS.DAT line " << i + 1;
      }
    }
  }
  bool upgraded() const { return dir.read("SFDOORS.DAT") != old_door_file; }

  testing::TempDir dir;
  std::string old_door_file;
  std::unique_ptr<ChildProcess> sim, door;
  int64_t started_us = 0;

 private:
  EventLoop& loop_;
  std::string data_dir_;
};

/// RNUser.LST and Tarvance.Log: the old text, then whole lines only.
void expect_lists_whole(const Node& n, const std::string& old_users) {
  std::string users = n.data("RNUser.LST");
  EXPECT_TRUE(users.starts_with(old_users)) << users;
  EXPECT_TRUE(users.ends_with("\r\n")) << users;
  std::string added = users.substr(std::min(users.size(), old_users.size()));
  EXPECT_TRUE(added.empty() || added == "415-555-0123, JOHN SMITH\r\n") << added;
  std::string log = n.data("Tarvance.Log");
  EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << log;
}

// --- The RFC 2217 server closing or resetting the connection at each phase.

struct Drop {
  const char* phase;
  const char* after;  // the door's text after which the connection goes
  bool reset;
  bool short_form;   // also in the short form (ends within a minute)
  double longest_s;  // the door's limits end it within this
  bool upgrade;
};

void PrintTo(const Drop& d, std::ostream* os) {
  *os << d.phase << (d.reset ? ", reset" : ", closed");
}

class ConnectionDropped : public ::testing::TestWithParam<Drop> {};

TEST_P(ConnectionDropped, TheDoorEndsWithinItsLimitsAndLeavesTheFilesWhole) {
  const Drop& d = GetParam();
  if (!d.short_form && !full_run())
    GTEST_SKIP() << "in scripts/faults only (minutes long)";
  RealClock clock;
  EventLoop loop(clock);
  Node n(loop);
  std::string old_users = n.dir.read("RNUser.LST");
  std::string why;
  ASSERT_TRUE(
      n.start(verified_scenario(), {d.reset ? "--reset-after" : "--close-after", d.after}, &why))
      << why;
  // A lost connection is a lost carrier: the door goes on to the end its time limits give.
  bool ended = n.door->wait(loop.now_us() + static_cast<int64_t>(d.longest_s * kS));
  SCOPED_TRACE(n.transcript() + n.sim->output() + n.dir.read("door.out"));
  ASSERT_TRUE(ended) << "the door was still running after " << d.longest_s << " s";
  EXPECT_EQ(*n.door->exit_code(), 0);
  EXPECT_NE(n.sim->output().find(d.reset ? "resetting the door's connection"
                                         : "closing the door's connection"),
            std::string::npos);
  EXPECT_EQ(n.upgraded(), d.upgrade);
  n.expect_door_file_whole();
  expect_lists_whole(n, old_users);
  // The exit handler merged the log.
  EXPECT_FALSE(n.dir.exists("RNTemp.Log"));
  EXPECT_NE(n.data("Tarvance.Log").find("JOHN SMITH:  ran Tarvance at "), std::string::npos);
}

std::vector<Drop> drops() {
  // Times: the visit's own 20 to 25 s before the phase, then what the limits take: two 61 s
  // waits at a question, two of 21 s at the menu, three dials of 61 s with two redials, 31 s at
  // the password, the rest of the visit on the success screen.
  struct Phase {
    const char* name;
    const char* after;
    bool short_form;
    double longest_s;
    bool upgrade;
  };
  const Phase phases[] = {
      {"introduction", "TARVANCE, the callback", false, 170, false},
      {"dial_menu", "Enter A, B, C or D: ", true, 90, false},
      {"while_dialling", "ATDT", false, 300, false},
      {"password_prompt", "Enter your Password: ", true, 100, false},
      {"success_screen", "Congratulations", true, 80, true},
  };
  std::vector<Drop> out;
  for (const Phase& p : phases) {
    for (bool reset : {false, true}) {
      out.push_back(Drop{p.name, p.after, reset, p.short_form, p.longest_s, p.upgrade});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Phases, ConnectionDropped, ::testing::ValuesIn(drops()),
                         [](const ::testing::TestParamInfo<Drop>& i) {
                           return std::string(i.param.phase) +
                                  (i.param.reset ? "_reset" : "_closed");
                         });

// --- SIGKILL at random moments.

TEST(Sigkill, AtRandomMomentsOfVerifiedVisitsSfdoorsDatIsNeverPartial) {
  const int visits = full_run() ? 100 : 12;
  const int at_once = 12;
  std::mt19937 random(20240501);
  int upgraded = 0, killed_before = 0, killed_during = 0;
  for (int first = 0; first < visits; first += at_once) {
    RealClock clock;
    EventLoop loop(clock);
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<double> kill_after;  // seconds; below 0: that long after CORRECT is sent
    std::string old_users;
    for (int i = first; i < std::min(visits, first + at_once); ++i) {
      auto n = std::make_unique<Node>(loop);
      old_users = n->dir.read("RNUser.LST");
      std::string why;
      ASSERT_TRUE(n->start(verified_scenario(), {}, &why)) << why;
      // Half at any moment of the visit, half within 15 ms of the upgrade, when the door
      // replaces SFDOORS.DAT and appends to RNUser.LST.
      kill_after.push_back(i % 2 == 0
                               ? std::uniform_real_distribution<>(0.2, 24)(random)
                               : -std::uniform_real_distribution<>(0.0, 0.015)(random) - 1e-6);
      nodes.push_back(std::move(n));
    }
    std::vector<bool> killed(nodes.size(), false);
    std::vector<int64_t> correct_at(nodes.size(), 0);
    int64_t deadline = loop.now_us() + 120 * kS;
    for (;;) {
      bool running = false;
      for (size_t i = 0; i < nodes.size(); ++i) {
        Node& n = *nodes[i];
        if (n.door->exited())
          continue;
        running = true;
        if (killed[i])
          continue;
        if (kill_after[i] >= 0) {
          if (n.seconds() >= kill_after[i]) {
            n.door->send_signal(SIGKILL);
            killed[i] = true;
          }
        } else if (correct_at[i] == 0) {
          if (n.transcript().find("CORRECT!!") != std::string::npos)
            correct_at[i] = loop.now_us();
        } else if (loop.now_us() - correct_at[i] >= -kill_after[i] * kS) {
          n.door->send_signal(SIGKILL);
          killed[i] = true;
        }
      }
      if (!running || loop.now_us() > deadline)
        break;
      loop.run_until(loop.now_us() + 1000);  // a millisecond between looks
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      Node& n = *nodes[i];
      SCOPED_TRACE("visit " + std::to_string(first + i) + ", kill at " +
                   std::to_string(kill_after[i]));
      ASSERT_TRUE(n.door->exited());
      n.expect_door_file_whole();
      expect_lists_whole(n, old_users);
      if (n.upgraded())
        ++upgraded;
      if (killed[i] && n.door->exit_code() == 128 + SIGKILL && !n.upgraded())
        ++killed_before;
      // A kill in the middle of the rewrite leaves the unfinished new file beside the old one.
      for (const auto& e : std::filesystem::directory_iterator(n.dir.path())) {
        if (e.path().filename().string().starts_with(".SFDOORS.DAT."))
          ++killed_during;
      }
    }
  }
  // Some were killed before the upgrade and some after: both sides of the rewrite were seen.
  std::printf("%d visits: %d upgraded, %d killed before the upgrade, %d during the rewrite\n",
              visits, upgraded, killed_before, killed_during);
  EXPECT_GT(upgraded, 0);
  EXPECT_GT(killed_before, 0);
}

// --- Eight doors at once sharing one data directory.

TEST(EightNodes, SharingOneDataDirectoryEveryLineIsKeptWholeAndApart) {
  RealClock clock;
  EventLoop loop(clock);
  testing::TempDir data;
  for (const char* name : {"MESSAGES.TXT", "RNAreaCd.LST", "RNBad.LST", "RNExchng.LST"}) {
    std::filesystem::copy_file(std::string(TARVANCE_SOURCE_DIR "/examples/door/") + name,
                               data.path() + "/" + name);
  }
  const std::string old_users = "212-555-0100, MARY JONES\r\n";
  data.write("RNUser.LST", old_users);
  const int kNodes = 8;
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    auto n = std::make_unique<Node>(loop, data.path());
    n->set_door_line(2, "CALLER NUMBER " + std::to_string(i));
    n->set_door_line(24, std::to_string(i));  // the node
    n->set_door_line(31, "415-555-01" + std::to_string(10 + i));
    nodes.push_back(std::move(n));
  }
  for (auto& n : nodes) {
    std::string why;
    ASSERT_TRUE(n->start(verified_scenario(), {}, &why)) << why;
  }
  for (auto& n : nodes) {
    ASSERT_TRUE(n->door->wait(loop.now_us() + 120 * kS)) << n->transcript();
    EXPECT_EQ(*n->door->exit_code(), 0) << n->dir.read("door.out");
    EXPECT_TRUE(n->upgraded());
    n->expect_door_file_whole();
  }
  std::string users = data.read("RNUser.LST");
  std::string log = data.read("Tarvance.Log");
  EXPECT_TRUE(users.starts_with(old_users));
  std::vector<std::string> user_lines = crlf_lines(users.substr(old_users.size()));
  EXPECT_EQ(user_lines.size(), static_cast<size_t>(kNodes)) << users;
  for (int i = 1; i <= kNodes; ++i) {
    std::string name = "CALLER NUMBER " + std::to_string(i);
    EXPECT_EQ(std::count(user_lines.begin(), user_lines.end(),
                         "415-555-01" + std::to_string(10 + i) + ", " + name),
              1)
        << users;
    // Each visit's lines together, in order, whole.
    size_t at = log.find("\r\n" + name + ":  ran Tarvance at ");
    ASSERT_NE(at, std::string::npos) << log;
    size_t end = log.find("\r\n", at + 2);
    std::string next = log.substr(end + 2, log.find("\r\n", end + 2) - end - 2);
    EXPECT_EQ(next, "      " + name + " verified. SL =10 VT=30") << log;
  }
  EXPECT_EQ(crlf_lines(log).size(), static_cast<size_t>(3 * kNodes)) << log;
  for (const auto& e : std::filesystem::directory_iterator(data.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("RNTemp")) << e.path();
  }
}

}  // namespace
}  // namespace tarvance
