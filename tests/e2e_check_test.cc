// `tarvance --check` as the sysop runs it: the built door in a BBS's directories, with the
// door's environment and command line. It must leave every file as it was and never connect
// to the line it names.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "temp_dir.h"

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

  const std::string json = bbs.dir.path() + "/check.json";
  std::ofstream(json) << r.output;
  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  auto python = ChildProcess::spawn(
      loop,
      {{kPython, "-c",
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "print(d['door_would_run'], d['line']['usable'], d['visits'][0]['menu'][1]['then']"
        "['outcome'], d['visits'][1]['then']['outcome'])",
        json},
       {},
       "",
       "",
       true},
      error);
  ASSERT_TRUE(python) << error;
  ASSERT_TRUE(python->wait(loop.now_us() + 60 * kS));
  std::filesystem::remove(json);
  EXPECT_EQ(python->output(), "True True limited access limited access\n") << r.output;
}

// Exit code 0 when the door would run, 1 when it would stop at start (the plain text says
// why), 2 for an option the check does not know.
TEST(CheckEndToEnd, ExitCodes) {
  Bbs bbs;
  const std::vector<std::string> environment = {"RNFiles=" + bbs.files(),
                                                "TARVANCE_COM1=/dev/null"};
  DoorRun runs = run(bbs.dir, bbs.node(), {"--check"}, environment);
  EXPECT_EQ(runs.exit_code, 0);
  EXPECT_EQ(runs.output.substr(0, 20), "door would run: yes\n");

  DoorRun stops = run(bbs.dir, bbs.node(), {"--check", "MA=15"}, environment);
  EXPECT_EQ(stops.exit_code, 1);
  EXPECT_NE(stops.output.find("door would run: no\nstops at start:\n  step: command line\n"),
            std::string::npos)
      << stops.output;

  DoorRun unknown = run(bbs.dir, bbs.node(), {"--check", "--verbose"}, environment);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.output, "");
  EXPECT_NE(unknown.errors.find("tarvance: --check: unknown option --verbose"), std::string::npos)
      << unknown.errors;
}

}  // namespace
}  // namespace tarvance
