// Whole visits with the built programs as separate processes: the door (build/tarvance) in a
// temporary door directory, talking over loopback RFC 2217 to the modem simulator
// (build/tarvance-modemsim) that plays the scenario; or over ip232 to it, as to tcpser; or
// through Debian's ser2net in front of a pseudo-terminal that the simulator's modem is on. Each
// test asserts the simulator's transcript, the door's files and both exit codes. Every wait is on
// an event (the simulator's first line of output, a process's exit), with generous limits for a
// loaded machine; the visits themselves take their real time, 10 to 60 seconds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "caller_texts.h"
#include "harness.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "sim_transcript.h"

namespace tarvance {
namespace {

using testing::Transcript;

constexpr int64_t kS = 1000000;
const std::string kIndent(6, ' ');

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The callers the scenarios share: the first one agrees to everything and asks for the
// callback at the local number.
const char kAgreeableCaller[] =
    "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
    "caller\n"
    "  wait \"Are you ready to proceed (Y/N) ? \"\n"
    "  type \"Y\"\n"
    "  wait \"Enter A, B, C or D: \"\n"
    "  type \"A\"\n"
    "  wait \"Ready (Y/N) ? \"\n"
    "  type \"Y\"\n";

// How the door's COM1 reaches the simulator's modem.
enum class Line {
  kRfc2217,  // the simulator's own RFC 2217 server
  kIp232,    // the simulator as an ip232 virtual modem, as tcpser serves one
  kSer2net,  // Debian's ser2net, in front of a pseudo-terminal the simulator's modem is on
};

constexpr const char* kSer2net = "/usr/sbin/ser2net";

// A loopback port that was free a moment ago.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Debian's ser2net serving `device` over RFC 2217 on a free loopback port, with a
// configuration of our own. The port is chosen free and handed over; should another program
// take it first, ser2net says so and a fresh port is tried. It is ready once it accepts a
// connection.
std::unique_ptr<ChildProcess> start_ser2net(EventLoop& loop, const testing::TempDir& dir,
                                            const std::string& device, std::string& url,
                                            std::string& error) {
  for (int attempt = 1; attempt <= 5; ++attempt) {
    int port = free_port();
    if (port < 0) {
      error = "no free loopback port";
      return nullptr;
    }
    dir.write("ser2net.yaml",
              "%YAML 1.1\n---\n"
              "connection: &door\n"
              "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                  std::to_string(port) +
                  "\n"
                  "  connector: serialdev," +
                  device +
                  ",19200n81,local\n"
                  "  options:\n"
                  "    kickolduser: true\n");
    // -d: in the foreground, its log on standard output; -u: no UUCP lock files.
    auto ser2net = ChildProcess::spawn(
        loop,
        {{kSer2net, "-d", "-u", "-c", dir.path() + "/ser2net.yaml"}, {}, dir.path(), "", true},
        error);
    if (!ser2net) return nullptr;
    int64_t deadline = loop.now_us() + 30 * kS;
    while (loop.now_us() < deadline && !ser2net->exited()) {
      if (ser2net->output().find("Unable to startup network port") != std::string::npos) break;
      if (accepts_connections(port)) {
        url = "rfc2217://127.0.0.1:" + std::to_string(port);
        return ser2net;
      }
      ser2net->wait_for_output("Unable to startup", loop.now_us() + 20000);
    }
    error = "ser2net did not start on port " + std::to_string(port) + ": " + ser2net->output();
  }
  return nullptr;
}

// A door directory made from examples/door, the simulator and the door run in it.
class Visit {
 public:
  Visit() {
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      std::filesystem::copy_file(f.path(), dir.path() + "/" + f.path().filename().string());
    }
    // Logged on just now, as the BBS writes it at logon.
    logon_s = testing::seconds_since_midnight_now();
    set_door_line(8, std::to_string(logon_s));
    set_door_line(15, std::to_string(logon_s));
    original_door_file = dir.read("SFDOORS.DAT");
    original_users = dir.read("RNUser.LST");
  }

  void set_door_line(int n, const std::string& text) {
    std::vector<std::string> lines = lines_of(dir.read("SFDOORS.DAT"));
    lines.at(n - 1) = text;
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    dir.write("SFDOORS.DAT", out);
    original_door_file = out;
  }

  // Runs the whole visit; fails the test when a program cannot start or does not end.
  void run(const std::string& scenario, std::vector<std::string> door_args = {},
           Line line = Line::kRfc2217) {
    dir.write("visit.scenario", scenario);
    std::string error;
    int64_t start = loop.now_us();
    std::vector<std::string> sim_argv = {TARVANCE_MODEMSIM,
                                         "--scenario",
                                         dir.path() + "/visit.scenario",
                                         "--transcript",
                                         dir.path() + "/transcript.txt",
                                         "--time-limit",
                                         "240"};
    if (line == Line::kIp232) sim_argv.push_back("--ip232");
    if (line == Line::kSer2net) sim_argv.push_back("--pty");
    auto sim = ChildProcess::spawn(
        loop, {sim_argv, {}, dir.path(), dir.path() + "/modemsim.err", true}, error);
    ASSERT_TRUE(sim) << error;
    ASSERT_TRUE(sim->wait_for_output("\n", loop.now_us() + 30 * kS))
        << "the simulator did not start: " << dir.read("modemsim.err");
    std::string url = sim->output().substr(0, sim->output().find('\n'));
    std::unique_ptr<ChildProcess> ser2net;
    if (line == Line::kSer2net) {
      ASSERT_TRUE(url.starts_with("/dev/")) << url;
      ser2net = start_ser2net(loop, dir, url, url, error);
      ASSERT_TRUE(ser2net) << error;
    }
    ASSERT_TRUE(
        url.starts_with(line == Line::kIp232 ? "ip232://127.0.0.1:" : "rfc2217://127.0.0.1:"))
        << url;

    std::vector<std::string> argv = {TARVANCE_DOOR};
    argv.insert(argv.end(), door_args.begin(), door_args.end());
    std::vector<std::string> env = {
        "TARVANCE_COM1=" + url, "TARVANCE_SCREEN_DUMP=" + dir.path() + "/screen.txt", "RNFiles="};
    env.insert(env.end(), environment.begin(), environment.end());
    auto door =
        ChildProcess::spawn(loop, {argv, env, dir.path(), dir.path() + "/door.out", false}, error);
    ASSERT_TRUE(door) << error;
    bool door_ended = door->wait(loop.now_us() + 200 * kS);
    if (line == Line::kSer2net) {
      // The simulator cannot see the door leave a pseudo-terminal: it is told to stop.
      sim->terminate();
      ser2net->terminate();
      ser2net->wait(loop.now_us() + 30 * kS);
    }
    bool sim_ended = sim->wait(loop.now_us() + 60 * kS);
    elapsed_s = (loop.now_us() - start) / 1e6;
    transcript = std::make_unique<Transcript>(dir.read("transcript.txt"));
    sim_output = sim->output();
    ASSERT_TRUE(door_ended) << "the door did not end\n" << transcript->raw << dir.read("door.out");
    ASSERT_TRUE(sim_ended) << "the simulator did not end\n" << sim_output;
    door_exit = *door->exit_code();
    sim_exit = *sim->exit_code();
  }

  std::string door_line(int n) const { return lines_of(dir.read("SFDOORS.DAT")).at(n - 1); }
  std::string new_users() const {
    std::string now = dir.read("RNUser.LST");
    return now.substr(std::min(now.size(), original_users.size()));
  }
  // What the local screen showed at the end.
  std::string screen() const { return dir.read("screen.txt"); }
  // For failure messages.
  std::string everything() const {
    return "transcript:\n" + (transcript ? transcript->raw : "") + "\nsimulator:\n" +
           sim_output + dir.read("modemsim.err") + "\ndoor:\n" + dir.read("door.out") +
           "\nscreen:\n" + screen();
  }

  testing::TempDir dir;
  std::vector<std::string> environment;  // more of the door's environment
  RealClock clock;
  EventLoop loop{clock};
  int logon_s = 0;
  std::string original_door_file, original_users;
  std::unique_ptr<Transcript> transcript;
  std::string sim_output;
  int door_exit = -1, sim_exit = -1;
  double elapsed_s = 0;
};

// Shared checks of a verified local callback: the line dropped once at the click with
// DTR alone (the modem hangs up on &D2, so no escape), the dial more than ten seconds later.
void expect_dropped_by_dtr_then_dialled(const Transcript& t) {
  auto dtr = t.changes("DTR");
  ASSERT_GE(dtr.size(), 2u);
  EXPECT_FALSE(dtr[0].second);
  EXPECT_TRUE(dtr[1].second);
  // 270 ms at the door; the two commands may reach the simulator closer together on a busy
  // machine, never further apart than the door's pause and a scheduling delay.
  double down = dtr[1].first - dtr[0].first;
  EXPECT_GT(down, 0.1);
  EXPECT_LT(down, 1.0);
  EXPECT_EQ(t.to_modem().find("\x01\x01\x01"), std::string::npos);
  auto dcd = t.changes("DCD");
  ASSERT_FALSE(dcd.empty());
  EXPECT_FALSE(dcd[0].second);
  EXPECT_NEAR(dcd[0].first, dtr[0].first, 0.05);
  double click = t.time_of("to modem", "< CLICK >");
  double dial = t.time_of("to modem", "ATDT555-0123\r\n");
  ASSERT_GT(click, 0);
  ASSERT_GT(dial, 0);
  EXPECT_GT(dial - click, 10.9);
  EXPECT_LT(dial - click, 14.0);
}

// Over the simulator's RFC 2217 server, and over ip232 as to tcpser, where DTR and DCD travel
// in the data stream and the door leaving counts as DTR low.
TEST(EndToEnd, ALocalCallerIsVerified) {
  for (Line line : {Line::kRfc2217, Line::kIp232}) {
    const bool ip232 = line == Line::kIp232;
    SCOPED_TRACE(ip232 ? "ip232" : "RFC 2217");
    Visit v;
    v.run(std::string(kAgreeableCaller) +
              "dial 555-0123 answers after 1 ring\n"
              "  wait \"Enter your Password: \"\n"
              "  type \"secret\\r\"\n",
          {}, line);
    SCOPED_TRACE(v.everything());
    EXPECT_EQ(v.door_exit, 0);
    EXPECT_EQ(v.sim_exit, 0);
    const Transcript& t = *v.transcript;
    expect_dropped_by_dtr_then_dialled(t);
    EXPECT_EQ(t.count("to modem", "ATDT"), 1);
    EXPECT_NE(t.from_modem().find("\r\nCONNECT 2400\r\n"), std::string::npos);
    std::string sent = t.to_modem();
    EXPECT_NE(sent.find("This is TARVANCE calling for JOHN SMITH."), std::string::npos);
    EXPECT_NE(sent.find("******   CORRECT!!   Validation in process."), std::string::npos);
    EXPECT_TRUE(sent.ends_with("\r\n" + kIndent + "Now returning to BBS...\r\n")) << sent;
    // Reason 200 leaves the caller on line: DCD came up with the callback and stayed, until,
    // over ip232, the door's leaving hung the caller up.
    auto dcd = t.changes("DCD");
    auto dtr = t.changes("DTR");
    ASSERT_EQ(dcd.size(), ip232 ? 3u : 2u);
    EXPECT_TRUE(dcd[1].second);
    ASSERT_EQ(dtr.size(), ip232 ? 3u : 2u);
    EXPECT_EQ(dtr.back().second, !ip232);

    EXPECT_EQ(v.door_line(11), "10");
    int adjust = std::stoi(v.door_line(16));
    int visit_s = adjust + 30 * 60;  // 30 minutes granted against the 60 the caller had
    if (testing::seconds_since_midnight_now() >= v.logon_s) {
      EXPECT_GE(visit_s, 0);
      EXPECT_LE(visit_s, v.elapsed_s + 2);
    }
    std::vector<std::string> got = lines_of(v.dir.read("SFDOORS.DAT"));
    std::vector<std::string> want = lines_of(v.original_door_file);
    got.at(10) = want.at(10);
    got.at(15) = want.at(15);
    EXPECT_EQ(got, want);  // nothing else changed
    EXPECT_EQ(v.new_users(), "415-555-0123, JOHN SMITH\r\n");
    EXPECT_NE(v.screen().find("Now returning to BBS..."), std::string::npos);
    EXPECT_NE(v.sim_output.find("call 2: dialled 555-0123, connected"), std::string::npos);
  }
}

TEST(EndToEnd, ThreeBusyAttemptsGiveUp) {
  Visit v;
  v.run(std::string(kAgreeableCaller) + "dial 555-0123 busy after 1s\n");
  SCOPED_TRACE(v.everything());
  EXPECT_EQ(v.door_exit, 0);
  EXPECT_EQ(v.sim_exit, 0);
  const Transcript& t = *v.transcript;
  expect_dropped_by_dtr_then_dialled(t);
  EXPECT_EQ(t.count("to modem", "ATDT555-0123\r\n"), 3);
  EXPECT_EQ(t.count("from modem", "\r\nBUSY\r\n"), 3);
  // Each redial more than ten seconds after the busy before it.
  for (int n = 1; n <= 2; ++n) {
    double busy = t.time_of("from modem", "BUSY", n);
    double next = t.time_of("to modem", "ATDT", n + 1);
    EXPECT_GT(next - busy, 10.0) << n;
  }
  // Reason 20: a line on the local screen only, nothing more to the modem after the last BUSY.
  EXPECT_GT(t.time_of("from modem", "BUSY", 3), t.time_of("to modem", "ATDT", 3));
  std::string after_last_dial = t.to_modem().substr(t.to_modem().rfind("ATDT555-0123\r\n") + 14);
  EXPECT_EQ(after_last_dial, "");
  EXPECT_NE(v.screen().find("Returning to BBS..."), std::string::npos);
  EXPECT_EQ(v.dir.read("SFDOORS.DAT"), v.original_door_file);
  EXPECT_EQ(v.new_users(), "");
}

TEST(EndToEnd, ThreeWrongPasswordsAreHungUp) {
  Visit v;
  v.run(std::string(kAgreeableCaller) +
        "dial 555-0123 rings\n"
        "  wait \"RING\"\n"
        "  type \"ATA\\r\"\n"
        "  wait \"Enter your Password: \"\n"
        "  type \"guess\\r\"\n"
        "  wait \"Enter your Password: \"\n"
        "  type \"secrets\\r\"\n"
        "  wait \"Enter your Password: \"\n"
        "  type \"letmein\\r\"\n");
  SCOPED_TRACE(v.everything());
  EXPECT_EQ(v.door_exit, 0);
  EXPECT_EQ(v.sim_exit, 0);
  const Transcript& t = *v.transcript;
  expect_dropped_by_dtr_then_dialled(t);
  std::string sent = t.to_modem();
  size_t greeting = sent.find("This is TARVANCE calling for JOHN SMITH.");
  ASSERT_NE(greeting, std::string::npos);
  std::string challenge = sent.substr(greeting);
  EXPECT_NE(challenge.find("*****   INCORRECT!!  Please enter again."), std::string::npos);
  EXPECT_NE(challenge.find("*******   Still INCORRECT!!  ONE more chance!!"), std::string::npos);
  EXPECT_NE(challenge.find("*******   INCORRECT Again!!\r\n\r\nToo many errors.  Goodbye.\r\n"),
            std::string::npos);
  EXPECT_EQ(challenge.find("SECRET"), std::string::npos);  // never the password itself
  // The goodbye goes out before the line is dropped: DTR falls a second time after it, and
  // the caller's carrier goes with it.
  auto dtr = t.changes("DTR");
  ASSERT_EQ(dtr.size(), 4u);
  EXPECT_GE(dtr[2].first, t.time_of("to modem", "Too many errors."));
  auto dcd = t.changes("DCD");
  ASSERT_EQ(dcd.size(), 3u);
  EXPECT_FALSE(dcd[2].second);
  EXPECT_NEAR(dcd[2].first, dtr[2].first, 0.05);
  EXPECT_EQ(v.dir.read("SFDOORS.DAT"), v.original_door_file);
  EXPECT_EQ(v.new_users(), "");
}

TEST(EndToEnd, AnIncomingCallIsInterceptedThenTheCallbackIsMade) {
  Visit v;
  v.run(std::string(kAgreeableCaller) +
        "incoming 2s after hang-up\n"
        "  wait \"busy with a callback\"\n"
        "dial 555-0123 answers\n"
        "  wait \"Enter your Password: \"\n"
        "  type \"SECRET\\r\"\n");
  SCOPED_TRACE(v.everything());
  EXPECT_EQ(v.door_exit, 0);
  EXPECT_EQ(v.sim_exit, 0);
  const Transcript& t = *v.transcript;
  double ring = t.time_of("from modem", "\r\nRING\r\n");
  double ata = t.time_of("to modem", "ATA\r\n");
  double told = t.time_of("to modem", "Sorry, this line is busy with a callback.");
  double atz = t.time_of("to modem", "ATZ\r\n");
  double dial = t.time_of("to modem", "ATDT555-0123\r\n");
  ASSERT_GT(ring, 0);
  EXPECT_GT(ata, ring);
  EXPECT_GT(told, ata);
  EXPECT_GT(atz, told);
  EXPECT_GT(dial, atz);  // the redial was already due: it follows the intercept
  EXPECT_EQ(t.count("to modem", "ATDT"), 1);
  // Carrier: down at the click, up for the intruder, down when it is dropped, up for the
  // callback.
  auto dcd = t.changes("DCD");
  ASSERT_EQ(dcd.size(), 4u);
  EXPECT_TRUE(dcd[1].second);
  EXPECT_GT(dcd[1].first, ata);
  EXPECT_FALSE(dcd[2].second);
  EXPECT_GT(dcd[2].first, told);
  EXPECT_LT(dcd[2].first, atz);
  EXPECT_TRUE(dcd[3].second);
  EXPECT_TRUE(t.to_modem().ends_with("Now returning to BBS...\r\n"));
  EXPECT_NE(v.sim_output.find("call 2: rang in"), std::string::npos);
  EXPECT_EQ(v.door_line(11), "10");
  EXPECT_EQ(v.new_users(), "415-555-0123, JOHN SMITH\r\n");
}

// A long-distance caller, whose area code is not on the list, gets limited access without a
// callback (and the number is recorded as for any upgrade). The telephone line runs at
// 2400 bit/s behind the door's 19200, so the modem holds the door back with CTS.
TEST(EndToEnd, ALongDistanceCallerGetsLimitedAccess) {
  Visit v;
  v.set_door_line(31, "602-555-0123");
  v.run(
      "modem E1 V1 S0=0 S2=1 S12=12 &D2\n"
      "line-speed 2400 buffer 256\n"
      "caller\n"
      "  wait \"Are you ready to proceed (Y/N) ? \"\n"
      "  type \"y\"\n",
      {"MA=15", "MT=20"});
  SCOPED_TRACE(v.everything());
  EXPECT_EQ(v.door_exit, 0);
  EXPECT_EQ(v.sim_exit, 0);
  const Transcript& t = *v.transcript;
  std::string sent = t.to_modem();
  EXPECT_EQ(sent.find("How should TARVANCE dial"), std::string::npos);  // no menu
  EXPECT_EQ(sent.find("ATDT"), std::string::npos);
  EXPECT_NE(sent.find(kIndent +
                      "However, your access level has been raised to 15 (LIMITED ACCESS),\r\n" +
                      kIndent + "allowing 20 minutes per day until the sysop validates you by "
                                "hand.\r\n" +
                      kIndent + "Returning you to the BBS now.\r\n"),
            std::string::npos);
  EXPECT_TRUE(t.changes("DTR").empty());  // the caller goes back to the BBS on line
  auto cts = t.changes("CTS");
  ASSERT_GE(cts.size(), 2u);
  EXPECT_FALSE(cts[0].second);
  EXPECT_TRUE(cts.back().second);
  EXPECT_EQ(v.door_line(11), "15");
  EXPECT_EQ(v.new_users(), "602-555-0123, JOHN SMITH\r\n");
  EXPECT_NE(v.sim_output.find("call 1: the caller on line at the start, still on line"),
            std::string::npos);
}

// Synchronet as the host, with the README's own command lines run as Synchronet runs them:
// e2e_synchronet_test.cc.

// Without a terminal the door's screen is seen by nobody: why it ended must reach the host's
// log on standard error, and standard output stays the screen's.
TEST(EndToEnd, AHeadlessDoorSaysOnStandardErrorWhyItEnded) {
  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  auto door = ChildProcess::spawn(
      loop, {{TARVANCE_DOOR}, {"RNFiles="}, dir.path(), dir.path() + "/door.err", true}, error);
  ASSERT_TRUE(door) << error;
  ASSERT_TRUE(door->wait(loop.now_us() + 60 * kS));
  EXPECT_EQ(*door->exit_code(), 0);
  EXPECT_EQ(dir.read("door.err"),
            "tarvance: MESSAGES.TXT file not found.  Program halted.\n"
            "tarvance: ended: MESSAGES.TXT is missing; the visit stops (reason 12); exit code 0\n");
  EXPECT_EQ(door->output(), "");
}

// --help and --version are parameter errors on the door's own command line, so answering them
// takes nothing from a BBS; both programs answer them before anything else, with exit code 0.
TEST(EndToEnd, BothProgramsAnswerHelpAndVersion) {
  struct Case {
    std::vector<std::string> argv;
    std::string output_starts;
  };
  const Case cases[] = {
      {{TARVANCE_DOOR, "--help"}, "usage: tarvance [SL=n] [VT=n] [LD=Y] [MA=n MT=n]\n"},
      // The version, then the built-in switches this door was built with.
      {{TARVANCE_DOOR, "--version"},
       "tarvance " TARVANCE_VERSION "\nbuilt-in switches:\n  TARVANCE_LOGGING=" +
           std::string(TARVANCE_LOGGING ? "ON " : "OFF")},
      {{TARVANCE_DOOR, "SL=20", "--version"}, "tarvance " TARVANCE_VERSION "\n"},
      {{TARVANCE_MODEMSIM, "--help"}, "usage: tarvance-modemsim [options]\n"},
      {{TARVANCE_MODEMSIM, "--version"}, "tarvance-modemsim " TARVANCE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    RealClock clock;
    EventLoop loop{clock};
    std::string error;
    auto program =
        ChildProcess::spawn(loop, {c.argv, {}, dir.path(), dir.path() + "/err", true}, error);
    ASSERT_TRUE(program) << error;
    ASSERT_TRUE(program->wait(loop.now_us() + 60 * kS));
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(*program->exit_code(), 0);
    EXPECT_TRUE(program->output().starts_with(c.output_starts)) << program->output();
    EXPECT_EQ(dir.read("err"), "");
    // No visit ran: the door created no file beside standard error's.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// An argument that starts with "-" is the sysop trying an option: a one-line hint and the usage
// on standard error, exit code 2, and no visit. The door's own KEY=VALUE options keep their
// "Command Line Parameter error" with exit code 0, as a BBS's command line relies on.
TEST(EndToEnd, AnUnknownOptionGetsAHintAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;  // of standard error
    bool usage;
  };
  const Case cases[] = {
      {{"-h"}, 2, "tarvance: unknown option -h: did you mean --help?", true},
      {{"--chek"}, 2, "tarvance: unknown option --chek: did you mean --check?", true},
      {{"SL=20", "--verison"},
       2,
       "tarvance: unknown option --verison: did you mean --version?",
       true},
      {{"--verbose"},
       2,
       "tarvance: unknown option --verbose: the door's own options are KEY=VALUE, such as SL=20 "
       "VT=90",
       true},
      {{"SL=20", "--check"},
       2,
       "tarvance: --check comes first: tarvance --check [--json] [PHONE ...] [SL=n ...]",
       true},
      {{"QQ=1"}, 0, "tarvance: Command Line Parameter error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    testing::TempDir dir;
    RealClock clock;
    EventLoop loop{clock};
    std::string error;
    std::vector<std::string> argv = {TARVANCE_DOOR};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto door = ChildProcess::spawn(
        loop, {argv, {"RNFiles="}, dir.path(), dir.path() + "/err", true}, error);
    ASSERT_TRUE(door) << error;
    ASSERT_TRUE(door->wait(loop.now_us() + 60 * kS));
    EXPECT_EQ(*door->exit_code(), c.exit_code);
    const std::string err = dir.read("err");
    EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line) << err;
    EXPECT_EQ(err.find("\nusage: tarvance [SL=n]") != std::string::npos, c.usage) << err;
    EXPECT_EQ(door->output(), "");
  }
}

// ser2net in front of a device without modem lines (here a pseudo-terminal) reports DCD, CTS
// and DSR low. The door neither holds its text back for a CTS that never rises nor takes the
// carrier it never saw for a lost one: the caller reads every byte and the door every answer,
// and the callee's carrier that no report ever brings ends the visit within its limits.
TEST(EndToEnd, ThroughSer2netInFrontOfADeviceWithoutModemLines) {
  if (access(kSer2net, X_OK) != 0) {
    GTEST_SKIP() << kSer2net << " is not installed (scripts/install-deps installs ser2net)";
  }
  Visit v;
  v.run(std::string(kAgreeableCaller) +
            "  wait \"< CLICK >\"\n"
            "  hang-up\n"  // the door's DTR never reaches a modem behind a pseudo-terminal
            "dial 555-0123 answers\n",
        {}, Line::kSer2net);
  SCOPED_TRACE(v.everything());
  EXPECT_EQ(v.door_exit, 0);
  const Transcript& t = *v.transcript;
  EXPECT_TRUE(t.to_modem().starts_with(testing::introduction() + testing::menu() + "A\r\n" +
                                       testing::click("555-0123")))
      << t.to_modem();
  EXPECT_EQ(t.count("to modem", "ATDT555-0123\r\n"), 1);
  EXPECT_NE(t.from_modem().find("\r\nCONNECT 2400\r\n"), std::string::npos);
  EXPECT_NE(v.dir.read("door.out").find("tarvance: no carrier present.  Aborted.\n"),
            std::string::npos);
  EXPECT_LT(v.elapsed_s, 90);
  EXPECT_EQ(v.dir.read("SFDOORS.DAT"), v.original_door_file);
  EXPECT_EQ(v.new_users(), "");
}

}  // namespace
}  // namespace tarvance
