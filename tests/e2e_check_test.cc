// `tarvance --check` as the sysop runs it: the built door in a BBS's directories, with the
// door's environment and command line. It must leave every file as it was and never connect
// to the line it names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "refusing_port.h"
#include "temp_dir.h"
#include "voice_modemsim.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;
const char* const kPython = "/usr/bin/python3";

/// A TCP port on 127.0.0.1 that listens and is never served: a connection would wait in its
/// queue.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  bool connected() const { return accept(fd, nullptr, nullptr) >= 0 || errno != EAGAIN; }
  int fd;
  int port;
};

/// What python3 prints for `script`, which reads the JSON `json` from the file named by
/// sys.argv[1].
std::string python_on_json(const testing::TempDir& dir, const std::string& json,
                           const std::string& script) {
  const std::string file = dir.path() + "/check.json";
  std::ofstream(file) << json;
  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  auto python = ChildProcess::spawn(
      loop,
      {{kPython, "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + script, file},
       {},
       "",
       "",
       true},
      error);
  EXPECT_TRUE(python) << error;
  if (!python) return "";
  EXPECT_TRUE(python->wait(loop.now_us() + 60 * kS));
  std::filesystem::remove(file);
  return python->output();
}

struct DoorRun {
  int exit_code;
  std::string output;
  std::string errors;
};

/// Runs the door with `args` in `directory`; its standard error goes to a file in `dir`.
DoorRun run(const testing::TempDir& dir, const std::string& directory,
            const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  std::vector<std::string> argv = {TARVANCE_DOOR};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string errors = dir.path() + "/door.err";
  auto door = ChildProcess::spawn(loop, {argv, environment, directory, errors, true}, error);
  EXPECT_TRUE(door) << error;
  if (!door) return {-1, "", ""};
  EXPECT_TRUE(door->wait(loop.now_us() + 60 * kS));
  std::ifstream in(errors);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(errors);
  return {door->exit_code().value_or(-1), door->output(), err};
}

/// A BBS's directories: the node's, holding the door file, and the door's own (RNFiles), with
/// the sample files.
struct Bbs {
  Bbs() {
    const std::string examples = std::string(TARVANCE_SOURCE_DIR) + "/examples/door/";
    std::filesystem::create_directory(node());
    std::filesystem::create_directory(files());
    std::filesystem::copy(examples + "SFDOORS.DAT", node());
    for (const char* name :
         {"MESSAGES.TXT", "RNAreaCd.LST", "RNBad.LST", "RNExchng.LST", "RNUser.LST"}) {
      std::filesystem::copy(examples + name, files());
    }
  }
  std::string node() const { return dir.path() + "/node1"; }
  std::string files() const { return dir.path() + "/tarvance"; }
  /// The two directories' files, with their bytes and times.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> both = testing::tree_snapshot(node());
    both.merge(testing::tree_snapshot(files()));
    return both;
  }
  testing::TempDir dir;  // the check's standard error and output go beside the two
};

// Every branch of the sample caller's visit is traced (the menu's long-distance choices give
// limited access), and afterwards every file has its bytes and time as before, and the RFC 2217
// port that TARVANCE_COM1 names has seen no connection. The JSON is one object that a script's
// parser reads.
TEST(CheckEndToEnd, WritesNoFileAndConnectsNowhere) {
  Bbs bbs;
  Listener line;
  const auto before = bbs.tree();
  DoorRun r = run(
      bbs.dir, bbs.node(),
      {"--check", "--json", "SL=20", "VT=45", "MA=15", "MT=20", "602-555-0199"},
      {"RNFiles=" + bbs.files(), "TARVANCE_COM1=rfc2217://127.0.0.1:" + std::to_string(line.port)});
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(bbs.tree(), before);
  EXPECT_FALSE(line.connected());

  const std::string says = python_on_json(
      bbs.dir, r.output,
      "print(d['door_would_run'], d['line']['usable'], d['visits'][0]['menu'][1]['then']"
      "['outcome'], d['visits'][1]['then']['outcome'])");
  EXPECT_EQ(says, "True True limited access limited access\n") << r.output;
}

/// A pseudo-terminal whose slave stands in for the modem's device: a terminal the door may
/// open.
struct Terminal {
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    path = ptsname(master);
  }
  ~Terminal() { close(master); }
  int master;
  std::string path;
};

// The exit status says whether a caller could be verified, so that `tarvance --check && echo
// OK` means OK: 0 for a clean set-up (the shipped examples with a terminal for COM1), 3 when
// the door would run but verify nobody (a device that is no terminal, a COM1 that is not
// there), 1 when it would stop at start (the plain text says why), 2 for an option the check
// does not know.
TEST(CheckEndToEnd, ExitCodes) {
  Bbs bbs;
  Terminal modem;
  auto with_com1 = [&](const std::string& line) {
    return std::vector<std::string>{"RNFiles=" + bbs.files(), "TARVANCE_COM1=" + line};
  };
  DoorRun runs = run(bbs.dir, bbs.node(), {"--check"}, with_com1(modem.path));
  EXPECT_EQ(runs.exit_code, 0) << runs.output;
  EXPECT_EQ(runs.output.substr(0, 71),
            "door would run: yes\nexit status: 0\nstops at start: none\nproblems: none\n");

  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  std::vector<std::string> environment = with_com1(modem.path);
  environment.push_back("PATH=/usr/bin:/bin");
  auto shell = ChildProcess::spawn(
      loop,
      {{"/bin/sh", "-c", std::string(TARVANCE_DOOR) + " --check >/dev/null && echo OK"},
       environment,
       bbs.node(),
       "",
       true},
      error);
  ASSERT_TRUE(shell) << error;
  ASSERT_TRUE(shell->wait(loop.now_us() + 60 * kS));
  EXPECT_EQ(shell->output(), "OK\n");

  struct Case {
    std::string com1;
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {"/dev/null", {}, 3, "  - id: line-not-a-terminal\n    severity: unverified\n"},
      {bbs.dir.path() + "/ttyS9", {}, 3, "  - id: line-not-found\n"},
      {modem.path,
       {"MA=15"},
       1,
       "door would run: no\nexit status: 1\nstops at start:\n"
       "  step: command line\n  id: ma-without-mt\n"},
      {modem.path, {"SL:20"}, 1, "    did you mean: \"SL=20\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com1);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DoorRun r = run(bbs.dir, bbs.node(), args, with_com1(c.com1));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }

  DoorRun unknown = run(bbs.dir, bbs.node(), {"--check", "--verbose"}, with_com1(modem.path));
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.output, "");
  EXPECT_NE(unknown.errors.find("tarvance: --check: unknown option --verbose"), std::string::npos)
      << unknown.errors;
}

// A network line is connected to only with --connect: plain --check reports it "not tried"
// and exits 0; --check --connect finds that nothing answers (exit 3), or connects and closes
// again (exit 0).
TEST(CheckEndToEnd, TheLineIsTriedOnlyWhenAsked) {
  Bbs bbs;
  testing::RefusingPort nothing;
  Listener line;
  auto with_com1 = [&](const std::string& address) {
    return std::vector<std::string>{"RNFiles=" + bbs.files(), "TARVANCE_COM1=rfc2217://" + address};
  };
  DoorRun untried = run(bbs.dir, bbs.node(), {"--check"}, with_com1(nothing.address()));
  EXPECT_EQ(untried.exit_code, 0) << untried.output;
  EXPECT_NE(untried.output.find("  tried: not tried: --check --connect opens the line or "
                                "connects to it\n"),
            std::string::npos)
      << untried.output;

  DoorRun refused =
      run(bbs.dir, bbs.node(), {"--check", "--connect"}, with_com1(nothing.address()));
  EXPECT_EQ(refused.exit_code, 3) << refused.output;
  EXPECT_NE(refused.output.find("  - id: line-not-listening\n"), std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("nothing answers there (cannot connect to " + nothing.address() +
                                ": Connection refused)"),
            std::string::npos)
      << refused.output;

  const std::string listening = "127.0.0.1:" + std::to_string(line.port);
  DoorRun tried = run(bbs.dir, bbs.node(), {"--check", "--connect"}, with_com1(listening));
  EXPECT_EQ(tried.exit_code, 0) << tried.output;
  EXPECT_TRUE(line.connected());
}

// The voice modem that speaks codes is asked only with --connect, and then only what it is (AT,
// AT+FCLASS=8, AT+VSM=?): it never dials. A data modem is named as one that cannot speak a code.
TEST(CheckEndToEnd, TheVoiceModemIsAskedOnlyWhenAskedAndNeverDials) {
  Bbs bbs;
  Terminal modem;
  struct Case {
    const char* scenario;
    int exit_code;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"voice-modem\nvoice-formats 16-bit u-law\n",
       0,
       {"      answers: yes\n", "      voice class: yes\n", "      plays: u-law\n",
        "name: SIGNED PCM\n"}},
      {"voice-modem no-voice\n",
       3,
       {"  - id: voice-modem-unfit\n", "      voice class: no\n",
        "cannot speak a code: the modem has no voice class: AT+FCLASS=8: ERROR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    RealClock clock;
    EventLoop loop{clock};
    testing::TempDir sim_dir;
    std::string url, error;
    auto sim = testing::start_voice_modemsim(loop, sim_dir, c.scenario, testing::Serve::kRfc2217,
                                             url, error);
    ASSERT_TRUE(sim) << error;
    std::ofstream(bbs.files() + "/tarvance.conf") << "VoiceLine = " << url << "\n";
    const std::vector<std::string> environment = {"RNFiles=" + bbs.files(),
                                                  "TARVANCE_COM1=" + modem.path,
                                                  "TARVANCE_LOCK_DIR=" + bbs.dir.path()};
    DoorRun untried = run(bbs.dir, bbs.node(), {"--check"}, environment);
    EXPECT_EQ(untried.exit_code, 0) << untried.output;
    EXPECT_NE(untried.output.find("modem: not asked: --check --connect asks it"), std::string::npos)
        << untried.output;
    EXPECT_EQ(sim->output().find("the door connected"), std::string::npos) << sim->output();

    DoorRun asked = run(bbs.dir, bbs.node(), {"--check", "--connect"}, environment);
    EXPECT_EQ(asked.exit_code, c.exit_code) << asked.output;
    for (const char* text : c.says)
      EXPECT_NE(asked.output.find(text), std::string::npos) << text << "\n" << asked.output;
    ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS)) << sim->output();
    EXPECT_NE(sim->output().find("the door connected to the voice modem"), std::string::npos)
        << sim->output();
    EXPECT_EQ(sim->output().find("dialled"), std::string::npos) << sim->output();
  }
}

// Scripts read each problem's id from --json: the ids and the exit status of a set-up with a
// short door file, a bad-number line and an area-code list that starts 1415.
TEST(CheckEndToEnd, JsonProblemsHaveStableIds) {
  Bbs bbs;
  Terminal modem;
  std::ofstream(bbs.files() + "/RNBad.LST", std::ios::app) << "415 555 0123\r\n";
  std::ofstream(bbs.files() + "/RNAreaCd.LST") << "1415\r\n510\r\n";
  std::filesystem::resize_file(bbs.node() + "/SFDOORS.DAT", 0);
  {
    std::ofstream door(bbs.node() + "/SFDOORS.DAT");
    std::ifstream sample(std::string(TARVANCE_SOURCE_DIR) + "/examples/door/SFDOORS.DAT");
    std::string line;
    for (int n = 0; n < 25 && std::getline(sample, line); ++n) door << line << "\n";
  }
  DoorRun r = run(bbs.dir, bbs.node(), {"--check", "--json"},
                  {"RNFiles=" + bbs.files(), "TARVANCE_COM1=" + modem.path});
  EXPECT_EQ(r.exit_code, 3);
  const std::string says =
      python_on_json(bbs.dir, r.output,
                     "print(d['exit_status'], ' '.join('%s:%s' % (p['id'], p.get('line')) for p in "
                     "d['problems']))");
  EXPECT_EQ(says,
            "3 door-file-lines-missing:26 bad-list-line-never-matches:5 "
            "area-code-first-line-not-three-digits:1\n")
      << r.output;
}

}  // namespace
}  // namespace tarvance
