// Dial-up callers on a BBS that takes callers over TCP only, end to end with the built
// programs: the modem simulator's modem, on hook with a call ringing in, served over its RFC
// 2217 port; tarvance-frontend answering it; a stand-in BBS on loopback that speaks Telnet,
// keeps one session per call and, when the caller asks for the door, starts the real door in
// a door directory with TARVANCE_COM1 naming the front end's lending port and the caller's
// socket handed to it, as Synchronet hands a socket door its caller's (%h). Every wait is for
// an event (a program's line of output or its exit, a byte reaching the BBS), with generous
// limits for a loaded machine; the calls take their real time, 10 to 60 seconds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_listener.h"
#include "host/telnet.h"
#include "sim_transcript.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;

using testing::crlf_lines;
using testing::Transcript;

// The BBS: a Telnet server on a loopback port that asks for what a BBS asks for (the
// caller's speed) and takes what a front end offers (the location), greets each caller, and
// acts on what the caller types: "door" starts the door, "bye" ends the session.
class StandInBbs {
 public:
  explicit StandInBbs(EventLoop& loop) {
    std::string error;
    listener_ = SocketListener::listen(loop, "127.0.0.1", 0, error);
    EXPECT_TRUE(listener_) << error;
    listener_->set_on_accept([this](std::unique_ptr<SocketStream> s) { accept(std::move(s)); });
  }
  uint16_t port() const { return listener_->port(); }
  /// Data to the caller.
  void say(std::string_view text) {
    if (telnet_) telnet_->send_data(text);
  }

  /// The session's socket, which the BBS hands the door it starts for the caller; -1 before.
  int session_socket() const { return stream_ ? stream_->descriptor() : -1; }

  std::function<void()> on_door;  // the caller typed "door"
  int sessions = 0;
  std::string received;  // the caller's data, as the BBS read it
  std::string location;  // SEND-LOCATION
  std::string speed;     // TERMINAL-SPEED IS
  bool closed_by_bbs = false;
  bool closed_by_frontend = false;

 private:
  static bool we_may(uint8_t o) {
    return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho;
  }
  static bool they_may(uint8_t o) {
    return o == telnet::kBinary || o == telnet::kSga || o == telnet::kSendLocation ||
           o == telnet::kTerminalSpeed;
  }

  void accept(std::unique_ptr<SocketStream> s) {
    if (++sessions > 1) return;  // a second session is only counted
    stream_ = std::move(s);
    telnet_ = std::make_unique<TelnetConnection>(
        TelnetConnection::Handlers{
            [this](std::string_view b) { stream_->write(b); }, [this](uint8_t b) { data(b); },
            [this](std::string_view sb) { subnegotiation(sb); }, [this] { options_changed(); }},
        we_may, they_may);
    stream_->set_handlers([this](std::string_view b) { telnet_->receive(b); },
                          [this] { closed_by_frontend = !closed_by_bbs; });
    telnet_->request_will(telnet::kEcho);
    telnet_->request_will(telnet::kSga);
    telnet_->request_will(telnet::kBinary);
    telnet_->request_do(telnet::kBinary);
    telnet_->request_do(telnet::kTerminalSpeed);
    say("Welcome to the stand-in BBS\r\n");
  }
  void data(uint8_t b) {
    received += static_cast<char>(b);
    if (received.ends_with("door\r") && on_door) on_door();
    if (received.ends_with("bye\r")) {
      closed_by_bbs = true;
      stream_->end(false);
    }
  }
  void subnegotiation(std::string_view sb) {
    if (sb.size() > 1 && static_cast<uint8_t>(sb[0]) == telnet::kSendLocation) {
      location = std::string(sb.substr(1));
    }
    if (sb.size() > 2 && static_cast<uint8_t>(sb[0]) == telnet::kTerminalSpeed &&
        sb[1] == telnet::kIs) {
      speed = std::string(sb.substr(2));
    }
  }
  void options_changed() {
    if (telnet_->they_will(telnet::kTerminalSpeed) && !asked_speed_) {
      asked_speed_ = true;
      telnet_->send_subnegotiation(telnet::kTerminalSpeed,
                                   std::string(1, static_cast<char>(telnet::kSend)));
    }
  }

  std::unique_ptr<SocketListener> listener_;
  std::unique_ptr<SocketStream> stream_;
  std::unique_ptr<TelnetConnection> telnet_;
  bool asked_speed_ = false;
};

// The simulator, the front end and the stand-in BBS, and the door when the caller asks for it:
// in a door directory with the files of examples/door, for JOHN SMITH (password SECRET, at
// 415-555-0123, level 5), who logged on now.
class Dialup {
 public:
  Dialup() : bbs(loop) {
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      std::filesystem::copy_file(f.path(), dir.path() + "/" + f.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::time_t t = std::time(nullptr);
    std::tm local;
    localtime_r(&t, &local);
    std::string now = std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    dir.write("SFDOORS.DAT", testing::sample_door_file({{8, now}, {15, now}}));
    bbs.on_door = [this] { start_door(); };
  }

  // Starts the simulator with `scenario` (its modem on hook) and the front end in front of
  // it, for the stand-in BBS or, with `bbs_address`, for another.
  void start(const std::string& scenario, std::vector<std::string> frontend_args = {},
             std::string bbs_address = "") {
    dir.write("call.scenario", "on-hook\nmodem E1 V1 S0=0 S2=1 S12=12 &D2\n" + scenario);
    std::vector<std::string> sim_argv = {TARVANCE_MODEMSIM,
                                         "--scenario",
                                         dir.path() + "/call.scenario",
                                         "--transcript",
                                         dir.path() + "/transcript.txt",
                                         "--time-limit",
                                         "240"};
    if (over_ip232) sim_argv.push_back("--ip232");
    sim = spawn(sim_argv, {}, "modemsim.err");
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->wait_for_output("\n", loop.now_us() + 30 * kS)) << dir.read("modemsim.err");
    std::string modem = sim->output().substr(0, sim->output().find('\n'));
    if (bbs_address.empty()) bbs_address = "127.0.0.1:" + std::to_string(bbs.port());
    // Its log and its first line in one stream, so that a test can wait for a line of the log.
    std::vector<std::string> argv = {"/bin/sh",         "-c",      "exec \"$0\" \"$@\" 2>&1",
                                     TARVANCE_FRONTEND, "--line",  modem,
                                     "--lend-port",     "0",       "--bbs",
                                     bbs_address,       "--rings", "2"};
    argv.insert(argv.end(), frontend_args.begin(), frontend_args.end());
    frontend = spawn(argv, {}, "");
    ASSERT_TRUE(frontend);
    ASSERT_TRUE(frontend->wait_for_output("doors borrow the line at", loop.now_us() + 30 * kS))
        << frontend->output();
    std::string out = frontend->output();
    size_t at = out.find("rfc2217://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    lending = out.substr(at, out.find('\n', at) - at);
  }

  void start_door() {
    door_started_us = loop.now_us();
    door = door_for(bbs.session_socket(), "door.err",
                    {"TARVANCE_SCREEN_DUMP=" + dir.path() + "/screen.txt"});
  }

  // The door as a BBS starts it for the caller whose connection is the socket `session` (none
  // when -1), handed to it as descriptor 3, its standard error in the file `err`.
  std::unique_ptr<ChildProcess> door_for(int session, const std::string& err,
                                         std::vector<std::string> environment = {}) {
    environment.insert(environment.end(), {"TARVANCE_COM1=" + lending, "RNFiles="});
    ChildProcess::Descriptors descriptors;
    if (session >= 0) {
      environment.push_back("TARVANCE_SESSION_SOCKET=3");
      descriptors.emplace_back(session, 3);
    }
    return spawn({TARVANCE_DOOR, "SL=20"}, std::move(environment), err, descriptors);
  }

  // Starts a program in the door directory, its standard output kept and its standard error
  // in the file `err` there (with the output when empty).
  std::unique_ptr<ChildProcess> spawn(std::vector<std::string> argv,
                                      std::vector<std::string> environment, const std::string& err,
                                      const ChildProcess::Descriptors& descriptors = {}) {
    std::string error;
    auto child = ChildProcess::spawn(loop,
                                     {std::move(argv), std::move(environment), dir.path(),
                                      err.empty() ? "" : dir.path() + "/" + err, true},
                                     error, descriptors);
    EXPECT_TRUE(child) << error;
    return child;
  }

  // Runs until `done`; meanwhile, once the door has ended, the BBS takes the caller back
  // with the level the door wrote.
  bool run_until(const std::function<bool()>& done, int64_t limit_us = 200 * kS) {
    int64_t deadline = loop.now_us() + limit_us;
    while (!done() && loop.now_us() < deadline) {
      loop.run_once(deadline);
      if (door && door->exited() && !back_at_bbs) {
        back_at_bbs = true;
        bbs.say("Back at the BBS, security level " + crlf_lines(dir.read("SFDOORS.DAT")).at(10) +
                "\r\n");
      }
    }
    return done();
  }
  bool bbs_received(const std::string& text) {
    return run_until([&] { return bbs.received.find(text) != std::string::npos; });
  }
  // The front end's log has `text`.
  bool logged(const std::string& text) {
    return frontend->wait_for_output(text, loop.now_us() + 200 * kS);
  }

  // SIGTERM to the front end, then both programs' exits.
  void stop() {
    frontend->terminate();
    frontend_ended = frontend->wait(loop.now_us() + 30 * kS);
    sim_ended = sim->wait(loop.now_us() + 30 * kS);
    if (door) door->wait(loop.now_us() + 60 * kS);
  }
  // What the modem simulator recorded: every byte to and from the modem, every line change.
  Transcript transcript() const { return Transcript(dir.read("transcript.txt")); }
  std::string everything() const {
    return "front end:\n" + (frontend ? frontend->output() : "") + "\nsimulator:\n" +
           (sim ? sim->output() : "") + dir.read("modemsim.err") + "\ndoor:\n" +
           dir.read("door.err") + "\nBBS received: " + bbs.received + "\ntranscript:\n" +
           dir.read("transcript.txt");
  }

  bool over_ip232 = false;  // the front end reaches the modem over ip232, not RFC 2217
  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  StandInBbs bbs;
  std::unique_ptr<ChildProcess> sim, frontend, door;
  std::string lending;
  int64_t door_started_us = 0;
  bool back_at_bbs = false;
  bool frontend_ended = false, sim_ended = false;
};

// The caller who rings in, asks the BBS for the door (after `first`, more of the caller's
// dealings with the BBS) and agrees to be called back at the local number.
std::string caller_asks_for_the_door(const std::string& first = "") {
  return "incoming at 1s caller-id \"4155550123\"\n"
         "  wait \"Welcome to the stand-in BBS\"\n" +
         first +
         "  type \"door\\r\"\n"
         "  wait \"Are you ready to proceed (Y/N) ? \"\n"
         "  type \"Y\"\n"
         "  wait \"Enter A, B, C or D: \"\n"
         "  type \"A\"\n"
         "  wait \"Ready (Y/N) ? \"\n"
         "  type \"Y\"\n";
}
const std::string kCallerAsksForTheDoor = caller_asks_for_the_door();

// The caller called back, verified and back at the BBS, who then leaves it.
const char kVerifiedAndBackAtTheBbs[] =
    "dial 555-0123 answers after 1 ring\n"
    "  wait \"Enter your Password: \"\n"
    "  type \"secret\\r\"\n"
    "  wait \"Back at the BBS, security level 20\"\n"
    "  type \"bye\\r\"\n";

// Over the simulator's RFC 2217 server, and over ip232 as to tcpser, where the modem has no
// CTS nor speed and DCD comes in the data stream.
class EndToEndFrontendLines : public ::testing::TestWithParam<bool> {};

TEST_P(EndToEndFrontendLines, ACallerIsAnsweredVerifiedByTheDoorAndBackInTheSameSession) {
  Dialup d;
  d.over_ip232 = GetParam();
  d.start(kCallerAsksForTheDoor + kVerifiedAndBackAtTheBbs);
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("bye\r"));
  ASSERT_TRUE(d.logged("ended: the BBS closed the session"));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_TRUE(d.frontend_ended && d.sim_ended);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.sim->exit_code(), 0);
  EXPECT_EQ(*d.door->exit_code(), 0);
  // One session for the whole visit: the caller's keys before the door and after it.
  EXPECT_EQ(d.bbs.sessions, 1);
  EXPECT_EQ(d.bbs.received, "door\rbye\r");
  EXPECT_TRUE(d.bbs.closed_by_bbs);
  EXPECT_EQ(d.bbs.location, "4155550123");
  EXPECT_EQ(d.bbs.speed, "2400,2400");
  // The door called back through the front end's line and verified the caller.
  EXPECT_EQ(crlf_lines(d.dir.read("SFDOORS.DAT")).at(10), "20");
  std::string sent = d.transcript().to_modem();
  size_t callback = sent.find("ATDT555-0123");
  ASSERT_NE(callback, std::string::npos);
  EXPECT_NE(sent.find("CORRECT!!", callback), std::string::npos);
  EXPECT_NE(sent.find("Now returning to BBS...", callback), std::string::npos);
  // The BBS's close hung the caller up, and the modem was set up for the next call.
  EXPECT_TRUE(d.transcript().changed_after("Back at the BBS", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("Back at the BBS", "DCD", false));
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
  EXPECT_NE(d.frontend->output().find("call from 4155550123, CONNECT 2400, "), std::string::npos);
  EXPECT_NE(d.frontend->output().find(", back with the caller on line; ended: the BBS closed "
                                      "the session"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, EndToEndFrontendLines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Ip232" : "Rfc2217";
                         });

// While the dial-up call is relayed, a door started for another caller (a telnet caller on
// another node: with one modem every node's TARVANCE_COM1 names the same port) is refused the
// line, as is a door given no session socket. The call goes on in its session, untouched, and
// the door the BBS then starts for it verifies the caller.
TEST(EndToEndFrontend, OnlyTheDoorOfTheRelayedCallIsLentTheLine) {
  Dialup d;
  d.start(caller_asks_for_the_door("  type \"hello\\r\"\n  wait \"Go on\"\n") +
          kVerifiedAndBackAtTheBbs);
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("hello\r"));
  // The telnet caller's connection, as the BBS holds it.
  std::string error;
  std::unique_ptr<SocketListener> telnet_port =
      SocketListener::listen(d.loop, "127.0.0.1", 0, error);
  ASSERT_TRUE(telnet_port) << error;
  std::unique_ptr<SocketStream> telnet_session;
  telnet_port->set_on_accept(
      [&](std::unique_ptr<SocketStream> s) { telnet_session = std::move(s); });
  std::unique_ptr<SocketStream> telnet_caller =
      SocketStream::connect(d.loop, "127.0.0.1:" + std::to_string(telnet_port->port()), error);
  ASSERT_TRUE(telnet_caller) << error;
  ASSERT_TRUE(d.run_until([&] { return telnet_session != nullptr; }, 30 * kS));
  std::unique_ptr<ChildProcess> other = d.door_for(telnet_session->descriptor(), "other.err");
  ASSERT_TRUE(d.logged("a door was refused the line: it named the session 127.0.0.1:"));
  ASSERT_TRUE(other->wait(d.loop.now_us() + 60 * kS));
  std::unique_ptr<ChildProcess> unbound = d.door_for(-1, "unbound.err");
  ASSERT_TRUE(d.logged(
      "a door was refused the line: it named no session (\"tarvance " TARVANCE_VERSION "\")"));
  ASSERT_TRUE(unbound->wait(d.loop.now_us() + 60 * kS));
  d.bbs.say("Go on\r\n");
  ASSERT_TRUE(d.bbs_received("bye\r"));
  ASSERT_TRUE(d.logged("ended: the BBS closed the session"));
  d.stop();
  SCOPED_TRACE(d.everything() + "\nother door:\n" + d.dir.read("other.err") + "\nunbound door:\n" +
               d.dir.read("unbound.err"));
  EXPECT_EQ(*other->exit_code(), 0);
  EXPECT_EQ(*unbound->exit_code(), 0);
  EXPECT_EQ(*d.door->exit_code(), 0);
  EXPECT_EQ(d.bbs.sessions, 1);
  EXPECT_EQ(d.bbs.received, "hello\rdoor\rbye\r");
  EXPECT_EQ(crlf_lines(d.dir.read("SFDOORS.DAT")).at(10), "20");
  // Only the door of the call spoke to the modem, and nothing dropped DTR before it did.
  EXPECT_EQ(d.transcript().count("to modem", "Are you ready to proceed"), 1);
  EXPECT_EQ(d.transcript().count("to modem", "ATDT"), 1);
  EXPECT_NE(d.transcript().sent_before("DTR", false).find("Are you ready to proceed"), std::string::npos);
  EXPECT_NE(d.frontend->output().find(", back with the caller on line; ended: the BBS closed "
                                      "the session"),
            std::string::npos);
}

TEST(EndToEndFrontend, ACallerGoneWhenTheDoorEndsEndsTheSession) {
  Dialup d;
  d.start(kCallerAsksForTheDoor +
          "dial 555-0123 answers after 1 ring\n"
          "  wait \"Enter your Password: \"\n"
          "  type \"guess\\r\"\n"
          "  wait \"Enter your Password: \"\n"
          "  type \"secrets\\r\"\n"
          "  wait \"Enter your Password: \"\n"
          "  type \"letmein\\r\"\n");
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the door gave the line back without a caller on it"));
  ASSERT_TRUE(d.run_until([&] { return d.bbs.closed_by_frontend; }));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.door->exit_code(), 0);
  EXPECT_EQ(d.bbs.sessions, 1);
  EXPECT_EQ(d.bbs.received, "door\r");
  EXPECT_NE(d.frontend->output().find("back with the carrier gone"), std::string::npos);
  EXPECT_EQ(crlf_lines(d.dir.read("SFDOORS.DAT")).at(10), "5");  // not verified
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
}

TEST(EndToEndFrontend, TheLendingLimitEndsADoorThatKeepsTheLine) {
  Dialup d;
  // The caller never answers the door's first question; the door waits a minute for it.
  d.start(
      "incoming at 1s\n"
      "  wait \"Welcome to the stand-in BBS\"\n"
      "  type \"door\\r\"\n",
      {"--lend-limit", "5"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the door kept the line past the lending limit of 5 s"));
  int64_t ended_us = d.loop.now_us();
  ASSERT_TRUE(d.run_until([&] { return d.bbs.closed_by_frontend && d.door->exited(); }, 60 * kS));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_GE(ended_us - d.door_started_us, 5 * kS);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.door->exit_code(), 0);  // the lost line is a lost carrier to the door
  EXPECT_NE(d.dir.read("door.err").find("Carrier lost"), std::string::npos);
  EXPECT_TRUE(d.transcript().changed_after("Are you ready to proceed", "DCD", false));
  EXPECT_EQ(d.bbs.sessions, 1);
}

TEST(EndToEndFrontend, ABbsThatRefusesTheConnectionHangsTheCallerUp) {
  // A port bound and never listened on refuses every connection, and no other program can
  // take it meanwhile.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
  std::string refusing = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Dialup d;
  d.start("incoming at 1s\n", {}, refusing);
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the BBS could not be reached: cannot connect to " + refusing +
                       ": Connection refused"));
  d.stop();
  close(fd);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_TRUE(d.transcript().changed_after("ATA\r", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("ATA\r", "DCD", false));
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
}

TEST(EndToEndFrontend, ADoorKilledWhileItDialsLeavesTheModemOnHook) {
  Dialup d;
  d.start(kCallerAsksForTheDoor + "dial 555-0123 answers after 3 rings\n");
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.sim->wait_for_output("# dialled 555-0123", d.loop.now_us() + 200 * kS));
  d.door->send_signal(SIGKILL);
  ASSERT_TRUE(d.logged("ended: the door gave the line back without a caller on it"));
  ASSERT_TRUE(d.run_until([&] { return d.bbs.closed_by_frontend; }));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.door->exit_code(), 128 + SIGKILL);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  // DTR dropped while the modem dialled: the dial was given up, and nobody was connected.
  EXPECT_TRUE(d.transcript().changed_after("ATDT555-0123", "DTR", false));
  EXPECT_FALSE(d.transcript().changed_after("ATDT555-0123", "DCD", true));
  EXPECT_EQ(d.sim->output().find("dialled 555-0123, connected"), std::string::npos);
}

TEST(EndToEndFrontend, SigtermHangsUpClosesTheSessionAndExitsWithZero) {
  Dialup d;
  d.start(
      "incoming at 1s\n"
      "  wait \"Welcome to the stand-in BBS\"\n"
      "  type \"hello\\r\"\n");
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("hello\r"));
  d.stop();
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.frontend_ended);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_TRUE(d.bbs.closed_by_frontend);
  EXPECT_NE(d.frontend->output().find("ended: the front end was stopped"), std::string::npos);
  EXPECT_TRUE(d.frontend->output().ends_with("tarvance-frontend: stopped\n"));
  EXPECT_TRUE(d.transcript().changed_after("Welcome to the stand-in BBS", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("Welcome to the stand-in BBS", "DCD", false));
  EXPECT_TRUE(d.sim_ended);
  EXPECT_EQ(*d.sim->exit_code(), 0);
}

}  // namespace
}  // namespace tarvance
