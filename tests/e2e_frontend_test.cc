// Dial-up callers on a BBS that takes callers over TCP only, end to end with the built
// programs: the modem simulator's modems, on hook with a call ringing in, served over RFC 2217
// (or ip232); tarvance-frontend answering them; and a stand-in BBS on loopback that speaks
// Telnet, keeps one session per call and, when the caller asks for the door, starts the real
// door as Synchronet starts a native Socket-I/O door: in a door directory of its own, with
// TARVANCE_COM1 naming the front end's lending socket and, as %h, one end of a passthru relay
// of the BBS's own (tests/passthru_relay.h), whose bytes the BBS copies to the caller's session.
// Every wait is for an event (a program's line of output or its exit, a byte reaching the
// BBS), with generous limits for a loaded machine; the calls take their real time, 10 to 60
// seconds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_listener.h"
#include "host/telnet.h"
#include "passthru_relay.h"
#include "refusing_port.h"
#include "sim_transcript.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;

using testing::crlf_lines;
using testing::PassthruRelay;
using testing::Transcript;

// The BBS: a Telnet server on a loopback port that asks for what a BBS asks for (the caller's
// speed) and takes what a front end offers (the location), greets each caller, and acts on what
// the caller types: "door" starts the door, "bye" ends the session. While a door runs for a
// session, the door's relay and the caller's session are joined both ways.
class StandInBbs {
 public:
  struct Session {
    std::unique_ptr<SocketStream> stream;
    std::unique_ptr<TelnetConnection> telnet;
    std::unique_ptr<PassthruRelay> relay;  // while its door runs
    std::string received;                  // the caller's data, as the BBS read it
    std::string location;                  // SEND-LOCATION
    std::string speed;                     // TERMINAL-SPEED IS
    bool asked_speed = false;
    bool closed_by_bbs = false;
    bool closed_by_frontend = false;
    /// Data to the caller.
    void say(std::string_view text) { telnet->send_data(text); }
  };

  explicit StandInBbs(EventLoop& loop) {
    std::string error;
    listener_ = SocketListener::listen(loop, "127.0.0.1", 0, error);
    EXPECT_TRUE(listener_) << error;
    listener_->set_on_accept([this](std::unique_ptr<SocketStream> s) { accept(std::move(s)); });
  }
  uint16_t port() const { return listener_->port(); }

  std::function<void(Session&)> on_door;  // the caller typed "door"
  bool door_at_logon = false;             // or at once, as a BBS that runs it at logon
  std::vector<std::unique_ptr<Session>> sessions;

 private:
  static bool we_may(uint8_t o) {
    return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho;
  }
  static bool they_may(uint8_t o) {
    return o == telnet::kBinary || o == telnet::kSga || o == telnet::kSendLocation ||
           o == telnet::kTerminalSpeed;
  }

  void accept(std::unique_ptr<SocketStream> stream) {
    sessions.push_back(std::make_unique<Session>());
    Session& s = *sessions.back();
    s.stream = std::move(stream);
    s.telnet = std::make_unique<TelnetConnection>(
        TelnetConnection::Handlers{
            [&s](std::string_view b) { s.stream->write(b); }, [this, &s](uint8_t b) { data(s, b); },
            [&s](std::string_view sb) { subnegotiation(s, sb); }, [&s] { options_changed(s); }},
        we_may, they_may);
    s.stream->set_handlers([&s](std::string_view b) { s.telnet->receive(b); },
                           [&s] { s.closed_by_frontend = !s.closed_by_bbs; });
    s.telnet->request_will(telnet::kEcho);
    s.telnet->request_will(telnet::kSga);
    s.telnet->request_will(telnet::kBinary);
    s.telnet->request_do(telnet::kBinary);
    s.telnet->request_do(telnet::kTerminalSpeed);
    s.say("Welcome to the stand-in BBS\r\n");
    if (door_at_logon && on_door) on_door(s);
  }
  void data(Session& s, uint8_t b) {
    if (s.relay) {
      s.relay->from_caller(std::string(1, static_cast<char>(b)));
      return;
    }
    s.received += static_cast<char>(b);
    if (s.received.ends_with("door\r") && on_door) on_door(s);
    if (s.received.ends_with("bye\r")) {
      s.closed_by_bbs = true;
      s.stream->end(false);
    }
  }
  static void subnegotiation(Session& s, std::string_view sb) {
    if (sb.size() > 1 && static_cast<uint8_t>(sb[0]) == telnet::kSendLocation) {
      s.location = std::string(sb.substr(1));
    }
    if (sb.size() > 2 && static_cast<uint8_t>(sb[0]) == telnet::kTerminalSpeed &&
        sb[1] == telnet::kIs) {
      s.speed = std::string(sb.substr(2));
    }
  }
  static void options_changed(Session& s) {
    if (s.telnet->they_will(telnet::kTerminalSpeed) && !s.asked_speed) {
      s.asked_speed = true;
      s.telnet->send_subnegotiation(telnet::kTerminalSpeed,
                                    std::string(1, static_cast<char>(telnet::kSend)));
    }
  }

  std::unique_ptr<SocketListener> listener_;
};

// A node's door directory, with the files of examples/door, for a caller (by default JOHN
// SMITH, password SECRET, at 415-555-0123, level 5) who logged on now, and its door. The BBS
// starts the door in the node of the caller whose caller ID it was sent, as the caller's own
// account.
struct Node {
  explicit Node(std::vector<std::pair<int, std::string>> changes = {},
                std::string caller_id_in = "4155550123")
      : caller_id(std::move(caller_id_in)) {
    for (const auto& f :
         std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/door")) {
      std::filesystem::copy_file(f.path(), dir.path() + "/" + f.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::time_t t = std::time(nullptr);
    std::tm local;
    localtime_r(&t, &local);
    std::string now = std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    changes.insert(changes.end(), {{8, now}, {15, now}});
    dir.write("SFDOORS.DAT", testing::sample_door_file(changes));
  }
  std::string level() const { return crlf_lines(dir.read("SFDOORS.DAT")).at(10); }

  std::string caller_id;
  testing::TempDir dir;
  std::unique_ptr<ChildProcess> door;
  StandInBbs::Session* session = nullptr;  // the caller's, which started the door
  int64_t started_us = 0;
  bool back_at_bbs = false;
};

// The simulators, the front end and the stand-in BBS; a door for each session that asks, in
// the node of the same number.
class Dialup {
 public:
  Dialup() : bbs(loop) {
    EXPECT_EQ(chmod(run.path().c_str(), 0755), 0);  // another user may reach the socket's dir
    nodes.push_back(std::make_unique<Node>());
    bbs.on_door = [this](StandInBbs::Session& s) { start_door(s); };
  }

  // Starts a simulator for each scenario (its modem on hook) and the front end in front of
  // them, for the stand-in BBS or, with `bbs_address`, for another.
  void start(const std::vector<std::string>& scenarios, std::vector<std::string> frontend_args = {},
             std::string bbs_address = "") {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", TARVANCE_FRONTEND};
    for (size_t i = 0; i < scenarios.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const bool whole = scenarios[i].find("\non-hook\n") != std::string::npos;
      run.write("call" + n + ".scenario",
                (whole ? "" : "on-hook\nmodem E1 V1 S0=0 S2=1 S12=12 &D2\n") + scenarios[i]);
      std::vector<std::string> sim_argv = {TARVANCE_MODEMSIM,
                                           "--scenario",
                                           run.path() + "/call" + n + ".scenario",
                                           "--transcript",
                                           run.path() + "/transcript" + n + ".txt",
                                           "--time-limit",
                                           "240"};
      if (over_ip232) sim_argv.push_back("--ip232");
      sims.push_back(spawn(sim_argv, {}, "modemsim" + n + ".err"));
      ASSERT_TRUE(sims.back());
      ASSERT_TRUE(sims.back()->wait_for_output("\n", loop.now_us() + 30 * kS))
          << run.read("modemsim" + n + ".err");
      const std::string& out = sims.back()->output();
      argv.insert(argv.end(), {"--line", out.substr(0, out.find('\n'))});
    }
    if (bbs_address.empty()) bbs_address = "127.0.0.1:" + std::to_string(bbs.port());
    // Its log and its first line in one stream, so that a test can wait for a line of the log.
    argv.insert(argv.end(), {"--bbs", bbs_address, "--door-user", std::to_string(getuid()),
                             "--lend-socket", socket_path});
    argv.insert(argv.end(), frontend_args.begin(), frontend_args.end());
    frontend = spawn(argv, {}, "");
    ASSERT_TRUE(frontend);
    ASSERT_TRUE(frontend->wait_for_output("borrow a line at", loop.now_us() + 30 * kS))
        << frontend->output();
    ASSERT_TRUE(frontend->output().starts_with(lending + "\n")) << frontend->output();
  }

  void start_door(StandInBbs::Session& s) {
    auto it = std::find_if(nodes.begin(), nodes.end(),
                           [&](const auto& n) { return n->caller_id == s.location; });
    if (it == nodes.end()) {  // a caller without caller ID: the first free node
      it = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return !n->session; });
    }
    ASSERT_NE(it, nodes.end()) << "no node for the caller " << s.location;
    Node& node = **it;
    std::string error;
    s.relay = PassthruRelay::open(
        loop, [&s](std::string_view b) { s.say(b); }, error);
    ASSERT_TRUE(s.relay) << error;
    node.session = &s;
    node.started_us = loop.now_us();
    node.door = door_for(node, s.relay->door_socket(), "door.err",
                         {"TARVANCE_SCREEN_DUMP=" + node.dir.path() + "/screen.txt"});
  }

  // The door as a BBS starts it in `node` for a caller whose stream is the socket `session`
  // (none when -1), handed to it as descriptor 3, its standard error in the file `err` there
  // (with its output when empty, so that a test can wait for a line of it).
  std::unique_ptr<ChildProcess> door_for(Node& node, int session, const std::string& err,
                                         std::vector<std::string> environment = {}) {
    environment.insert(environment.end(), {"TARVANCE_COM1=" + lending, "RNFiles="});
    ChildProcess::Descriptors descriptors;
    if (session >= 0) {
      environment.push_back("TARVANCE_SESSION_SOCKET=3");
      descriptors.emplace_back(session, 3);
    }
    std::vector<std::string> argv = {TARVANCE_DOOR, "SL=20"};
    if (err.empty()) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    std::string error;
    auto child = ChildProcess::spawn(loop,
                                     {argv, std::move(environment), node.dir.path(),
                                      err.empty() ? "" : node.dir.path() + "/" + err, true},
                                     error, descriptors);
    EXPECT_TRUE(child) << error;
    return child;
  }

  // Starts a program in the run directory, its standard output kept and its standard error in
  // the file `err` there (with the output when empty).
  std::unique_ptr<ChildProcess> spawn(std::vector<std::string> argv,
                                      std::vector<std::string> environment,
                                      const std::string& err) {
    std::string error;
    auto child = ChildProcess::spawn(loop,
                                     {std::move(argv), std::move(environment), run.path(),
                                      err.empty() ? "" : run.path() + "/" + err, true},
                                     error);
    EXPECT_TRUE(child) << error;
    return child;
  }

  // Runs until `done`; meanwhile, once a session's door has ended, the BBS takes the caller
  // back with the level the door wrote.
  bool run_until(const std::function<bool()>& done, int64_t limit_us = 200 * kS) {
    int64_t deadline = loop.now_us() + limit_us;
    while (!done() && loop.now_us() < deadline) {
      loop.run_once(deadline);
      for (auto& node : nodes) {
        if (node->session && node->door->exited() && !node->back_at_bbs) {
          node->back_at_bbs = true;
          node->session->relay.reset();
          node->session->say("Back at the BBS, security level " + node->level() + "\r\n");
        }
      }
    }
    return done();
  }
  StandInBbs::Session& session(size_t i = 0) { return *bbs.sessions.at(i); }
  bool bbs_received(const std::string& text, size_t i = 0) {
    return run_until([&] {
      return bbs.sessions.size() > i && session(i).received.find(text) != std::string::npos;
    });
  }
  // The front end's log has `text`.
  bool logged(const std::string& text) {
    return frontend->wait_for_output(text, loop.now_us() + 200 * kS);
  }
  size_t count_in_log(const std::string& text) const {
    size_t n = 0;
    for (size_t at = frontend->output().find(text); at != std::string::npos;
         at = frontend->output().find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  // SIGTERM to the front end, then every program's exit.
  void stop() {
    frontend->terminate();
    frontend_ended = frontend->wait(loop.now_us() + 30 * kS);
    sims_ended = true;
    for (auto& sim : sims) sims_ended = sim->wait(loop.now_us() + 30 * kS) && sims_ended;
    for (auto& node : nodes) {
      if (node->door) node->door->wait(loop.now_us() + 60 * kS);
    }
  }
  // What simulator `n` (from 1) recorded: every byte to and from the modem, every line change.
  Transcript transcript(int n = 1) const {
    return Transcript(run.read("transcript" + std::to_string(n) + ".txt"));
  }
  Node& node(size_t i = 0) { return *nodes.at(i); }
  ChildProcess& door(size_t i = 0) { return *nodes.at(i)->door; }
  std::string everything() const {
    std::string out = "front end:\n" + (frontend ? frontend->output() : "");
    for (size_t i = 0; i < sims.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      out += "\nsimulator " + n + ":\n" + sims[i]->output() + run.read("modemsim" + n + ".err") +
             "\ntranscript " + n + ":\n" + run.read("transcript" + n + ".txt");
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      out += "\ndoor " + std::to_string(i + 1) + ":\n" + nodes[i]->dir.read("door.err");
    }
    for (size_t i = 0; i < bbs.sessions.size(); ++i) {
      out += "\nBBS session " + std::to_string(i + 1) + " received: " + bbs.sessions[i]->received;
    }
    return out;
  }

  bool over_ip232 = false;  // the front end reaches the modem over ip232, not RFC 2217
  testing::TempDir run;     // the simulators, the front end and its lending socket
  const std::string socket_path = run.path() + "/run/frontend";
  const std::string lending = "rfc2217+unix:" + socket_path;
  RealClock clock;
  EventLoop loop{clock};
  StandInBbs bbs;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<ChildProcess>> sims;
  std::unique_ptr<ChildProcess> frontend;
  bool frontend_ended = false, sims_ended = false;
};

// The caller who rings in, asks the BBS for the door (after `first`, more of the caller's
// dealings with the BBS) and agrees to be called back at the local number.
std::string caller_asks_for_the_door(const std::string& first = "",
                                     const std::string& caller_id = "4155550123") {
  return "incoming at 1s caller-id \"" + caller_id +
         "\"\n"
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

// The caller called back at `number`, verified and back at the BBS, who then leaves it.
std::string verified_and_back_at_the_bbs(const std::string& number = "555-0123") {
  return "dial " + number +
         " answers after 1 ring\n"
         "  wait \"Enter your Password: \"\n"
         "  type \"secret\\r\"\n"
         "  wait \"Back at the BBS, security level 20\"\n"
         "  type \"bye\\r\"\n";
}
const std::string kVerifiedAndBackAtTheBbs = verified_and_back_at_the_bbs();

// Over the simulator's RFC 2217 server, and over ip232 as to tcpser, where the modem has no
// CTS nor speed and DCD comes in the data stream.
class EndToEndFrontendLines : public ::testing::TestWithParam<bool> {};

TEST_P(EndToEndFrontendLines, ACallerIsAnsweredVerifiedByTheDoorAndBackInTheSameSession) {
  Dialup d;
  d.over_ip232 = GetParam();
  d.start({kCallerAsksForTheDoor + kVerifiedAndBackAtTheBbs}, {"--dial-allow", "5550123"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("bye\r"));
  ASSERT_TRUE(d.logged("ended: the BBS closed the session"));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_TRUE(d.frontend_ended && d.sims_ended);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.sims[0]->exit_code(), 0);
  EXPECT_EQ(*d.door().exit_code(), 0);
  // One session for the whole visit: the caller's keys before the door and after it.
  ASSERT_EQ(d.bbs.sessions.size(), 1u);
  EXPECT_EQ(d.session().received, "door\rbye\r");
  EXPECT_TRUE(d.session().closed_by_bbs);
  EXPECT_EQ(d.session().location, "4155550123");
  EXPECT_EQ(d.session().speed, "2400,2400");
  // The door was lent the line by the challenge it wrote to its relay, which the caller never
  // saw; it called back through the front end's line and verified the caller.
  EXPECT_EQ(d.node().level(), "20");
  std::string sent = d.transcript().to_modem();
  EXPECT_EQ(sent.find("\x1B_"), std::string::npos);
  size_t callback = sent.find("ATDT555-0123");
  ASSERT_NE(callback, std::string::npos);
  EXPECT_NE(sent.find("CORRECT!!", callback), std::string::npos);
  EXPECT_NE(sent.find("Now returning to BBS...", callback), std::string::npos);
  // The BBS's close hung the caller up, and the modem was set up for the next call.
  EXPECT_TRUE(d.transcript().changed_after("Back at the BBS", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("Back at the BBS", "DCD", false));
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
  EXPECT_NE(d.frontend->output().find("call from number \"4155550123\", CONNECT 2400, "),
            std::string::npos);
  EXPECT_NE(d.frontend->output().find(" to uid " + std::to_string(getuid()) + " pid " +
                                      std::to_string(d.door().pid()) +
                                      ", dialled 5550123, back with the caller on line; ended: "
                                      "the BBS closed the session"),
            std::string::npos);
  EXPECT_NE(d.frontend->output().find("dialled 5550123\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, EndToEndFrontendLines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Ip232" : "Rfc2217";
                         });

// While the dial-up call is relayed, a door started for a telnet caller (its challenge goes to
// that caller, not through the front end) is refused "challenge not seen", and one given no
// caller's stream cannot even write its challenge. The call goes on in its session, untouched,
// and the door the BBS then starts for it verifies the caller.
TEST(EndToEndFrontend, OnlyTheDoorWhoseChallengeComesThroughTheRelayedCallIsLentTheLine) {
  Dialup d;
  d.start({caller_asks_for_the_door("  type \"hello\\r\"\n  wait \"Go on\"\n") +
           kVerifiedAndBackAtTheBbs});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("hello\r"));
  // A telnet caller on another node, whose door's relay goes to that caller.
  std::string error;
  std::string telnet_caller;
  std::unique_ptr<PassthruRelay> telnet_relay = PassthruRelay::open(
      d.loop, [&](std::string_view b) { telnet_caller += b; }, error);
  ASSERT_TRUE(telnet_relay) << error;
  // Both say why and go on as doors without a modem do, on the local screen, until they are
  // stopped.
  Node other, unbound;
  other.door = d.door_for(other, telnet_relay->door_socket(), "");
  unbound.door = d.door_for(unbound, -1, "");
  const std::string no_modem =
      "tarvance: No hardware for port 1\ntarvance: COM1 (" + d.lending + "): ";
  ASSERT_TRUE(other.door->wait_for_output(
      no_modem + "the front end refused the line: challenge not seen\n", d.loop.now_us() + 60 * kS))
      << other.door->output();
  ASSERT_TRUE(unbound.door->wait_for_output(
      no_modem + "the front end asks for its challenge in the caller's stream, and "
                 "TARVANCE_SESSION_SOCKET names none\n",
      d.loop.now_us() + 60 * kS))
      << unbound.door->output();
  EXPECT_TRUE(d.logged("was refused the line: challenge not seen"));
  EXPECT_TRUE(d.logged("was refused the line: it left before its challenge was seen"));
  for (Node* n : {&other, &unbound}) {
    EXPECT_FALSE(n->door->exited());
    n->door->terminate();
    ASSERT_TRUE(n->door->wait(d.loop.now_us() + 60 * kS));
  }
  d.session().say("Go on\r\n");
  ASSERT_TRUE(d.bbs_received("bye\r"));
  ASSERT_TRUE(d.logged("ended: the BBS closed the session"));
  d.stop();
  SCOPED_TRACE(d.everything() + "\nother door:\n" + other.door->output() + "\nunbound door:\n" +
               unbound.door->output());
  EXPECT_EQ(*d.door().exit_code(), 0);
  for (Node* n : {&other, &unbound}) {
    EXPECT_EQ(*n->door->exit_code(), 128 + SIGTERM);
    EXPECT_EQ(n->door->output().find("Carrier lost"), std::string::npos);
    EXPECT_EQ(n->level(), "5");
  }
  EXPECT_TRUE(telnet_caller.starts_with("\x1B_") && telnet_caller.ends_with("\x1B\\"))
      << telnet_caller;  // what its terminal ignores
  ASSERT_EQ(d.bbs.sessions.size(), 1u);
  EXPECT_EQ(d.session().received, "hello\rdoor\rbye\r");
  EXPECT_EQ(d.node().level(), "20");
  // Only the door of the call spoke to the modem, and nothing dropped DTR before it did.
  EXPECT_EQ(d.transcript().count("to modem", "Are you ready to proceed"), 1);
  EXPECT_EQ(d.transcript().count("to modem", "ATDT"), 1);
  EXPECT_NE(d.transcript().sent_before("DTR", false).find("Are you ready to proceed"),
            std::string::npos);
  EXPECT_NE(d.frontend->output().find(", back with the caller on line; ended: the BBS closed "
                                      "the session"),
            std::string::npos);
}

// Another user of the machine who keeps the BBS's group, so that the socket's mode lets it
// connect: only the peer's user keeps it out. It gets nothing, takes no place, and the log
// names it once; the door of the call is lent the line all the same.
TEST(EndToEndFrontend, AnotherUserInTheBbssGroupGetsNothingAndTakesNoPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's process can only be made as root";
  Dialup d;
  d.start({caller_asks_for_the_door("  type \"hello\\r\"\n  wait \"Go on\"\n") +
           kVerifiedAndBackAtTheBbs});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("hello\r"));
  constexpr int kTries = 20;
  const std::string path = d.socket_path;
  const gid_t group = getgid();  // the BBS user's group, which the socket is open to
  pid_t forger = fork();
  ASSERT_GE(forger, 0);
  if (forger == 0) {
    testing::become_user(65534, group, {group});
    int failures = 0;
    for (int i = 0; i < kTries; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, sizeof address.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(100);
      // Named as a door names itself, then nothing but the close may come back.
      const char signature[] = "\xFF\xFB\x2C\xFF\xFA\x2C\x00tarvance\xFF\xF0";
      // The front end may close before this arrives: a write to the closed socket must fail
      // with EPIPE, not end the forger by SIGPIPE.
      (void)!send(fd, signature, sizeof signature - 1, MSG_NOSIGNAL);
      // The close may come as a reset, since the front end leaves what we wrote unread.
      pollfd p{fd, POLLIN, 0};
      char byte;
      if (poll(&p, 1, 10000) != 1 || read(fd, &byte, 1) > 0) ++failures;
      close(fd);
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(forger, &status, 0), forger);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  d.session().say("Go on\r\n");
  ASSERT_TRUE(d.bbs_received("bye\r"));
  ASSERT_TRUE(d.logged("ended: the BBS closed the session"));
  d.stop();
  EXPECT_EQ(d.node().level(), "20");
  EXPECT_EQ(d.count_in_log("uid 65534 (pid " + std::to_string(forger) +
                           ") is not the BBS's user (uid 0): its connection to the lending socket "
                           "was closed"),
            1u);
  EXPECT_EQ(d.count_in_log("uid 65534"), 1u);  // once a minute
  EXPECT_EQ(d.count_in_log("was refused the line"), 0u);
}

// Two modems, a call on each at once, and a door for each: each door is lent its own
// caller's modem, and each caller is called back and verified on it.
TEST(EndToEndFrontend, TwoModemsTwoCallsTwoDoorsEachGetsItsOwnCallersModem) {
  Dialup d;
  d.nodes.push_back(std::make_unique<Node>(
      std::vector<std::pair<int, std::string>>{
          {2, "MARY JONES"}, {4, "MARY"}, {31, "415-555-0456"}},
      "4155550456"));
  d.start({kCallerAsksForTheDoor + kVerifiedAndBackAtTheBbs,
           caller_asks_for_the_door("", "4155550456") + verified_and_back_at_the_bbs("555-0456")});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.run_until([&] {
    return d.bbs.sessions.size() == 2 && d.session(0).received.ends_with("bye\r") &&
           d.session(1).received.ends_with("bye\r");
  }));
  // Both calls end once the BBS has closed their sessions; the front end logs each as it sees
  // its session close, which may come after the last "bye".
  ASSERT_TRUE(d.run_until([&] {
    return d.count_in_log("back with the caller on line; ended: the BBS closed the session") == 2;
  }));
  d.stop();
  SCOPED_TRACE(d.everything());
  // The sessions in the order the calls came; each door ran in its caller's node.
  ASSERT_EQ(d.node(0).session->location, "4155550123");
  ASSERT_EQ(d.node(1).session->location, "4155550456");
  // Which simulator carried which caller: the one that rang in with that caller ID.
  int john_sim = d.transcript(1).to_modem().find("ATDT555-0123") != std::string::npos ? 1 : 2;
  int mary_sim = 3 - john_sim;
  EXPECT_NE(d.transcript(john_sim).to_modem().find("ATDT555-0123"), std::string::npos);
  EXPECT_EQ(d.transcript(john_sim).to_modem().find("ATDT555-0456"), std::string::npos);
  EXPECT_NE(d.transcript(mary_sim).to_modem().find("ATDT555-0456"), std::string::npos);
  EXPECT_EQ(d.transcript(mary_sim).to_modem().find("ATDT555-0123"), std::string::npos);
  // Each door ran for its own session's node: both callers verified.
  EXPECT_EQ(d.node(0).level(), "20");
  EXPECT_EQ(d.node(1).level(), "20");
  EXPECT_EQ(d.count_in_log("back with the caller on line; ended: the BBS closed the session"), 2u);
}

// A dial the sysop does not allow never reaches the modem: the door is cut off (a lost carrier
// to it), the caller's call is ended, and the log says who dialled what.
TEST(EndToEndFrontend, ADialOutsideDialAllowNeverReachesTheModem) {
  Dialup d;
  d.start({kCallerAsksForTheDoor + kVerifiedAndBackAtTheBbs}, {"--dial-allow", "1800*"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("dialled 5550123: refused, not a number --dial-allow allows"));
  ASSERT_TRUE(d.logged("ended: the door's dial of 5550123 was refused"));
  ASSERT_TRUE(d.run_until([&] { return d.session().closed_by_frontend && d.door().exited(); }));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(d.transcript().count("to modem", "ATDT"), 0);
  EXPECT_EQ(d.sims[0]->output().find("# dialled"), std::string::npos);
  EXPECT_EQ(*d.door().exit_code(), 0);
  EXPECT_NE(d.node().dir.read("door.err").find("Carrier lost"), std::string::npos);
  EXPECT_EQ(d.node().level(), "5");
  EXPECT_NE(d.frontend->output().find("the door of uid " + std::to_string(getuid()) + " pid " +
                                      std::to_string(d.door().pid()) + " dialled 5550123"),
            std::string::npos);
}

// The example scenario for the front end, as the README has a sysop try it.
TEST(EndToEndFrontend, TheExampleScenarioIsVerifiedThroughTheFrontEnd) {
  std::ifstream file(TARVANCE_SOURCE_DIR "/examples/scenarios/frontend.scenario");
  std::stringstream example;
  example << file.rdbuf();
  Dialup d;
  d.bbs.door_at_logon = true;
  d.start({example.str()});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.run_until([&] { return d.node().back_at_bbs; }));
  EXPECT_NE(d.sims[0]->output().find("# the front end connected; nobody is on the line"),
            std::string::npos);
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.door().exit_code(), 0);
  EXPECT_EQ(d.node().level(), "20");
  EXPECT_NE(d.frontend->output().find("call from number \"4155550123\", CONNECT 2400, "),
            std::string::npos);
  EXPECT_NE(d.frontend->output().find(", back with the caller on line; ended: the front end was "
                                      "stopped"),
            std::string::npos);
}

TEST(EndToEndFrontend, ACallerGoneWhenTheDoorEndsEndsTheSession) {
  Dialup d;
  d.start({kCallerAsksForTheDoor + "dial 555-0123 answers after 1 ring\n"
                                   "  wait \"Enter your Password: \"\n"
                                   "  type \"guess\\r\"\n"
                                   "  wait \"Enter your Password: \"\n"
                                   "  type \"secrets\\r\"\n"
                                   "  wait \"Enter your Password: \"\n"
                                   "  type \"letmein\\r\"\n"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the door gave the line back without a caller on it"));
  ASSERT_TRUE(d.run_until([&] { return d.session().closed_by_frontend; }));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.door().exit_code(), 0);
  ASSERT_EQ(d.bbs.sessions.size(), 1u);
  EXPECT_EQ(d.session().received, "door\r");
  EXPECT_NE(d.frontend->output().find("back with the carrier gone"), std::string::npos);
  EXPECT_EQ(d.node().level(), "5");  // not verified
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
}

TEST(EndToEndFrontend, TheLendingLimitEndsADoorThatKeepsTheLine) {
  Dialup d;
  // The caller never answers the door's first question; the door waits a minute for it.
  d.start({"incoming at 1s\n"
           "  wait \"Welcome to the stand-in BBS\"\n"
           "  type \"door\\r\"\n"},
          {"--lend-limit", "5"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the door kept the line past the lending limit of 5 s"));
  int64_t ended_us = d.loop.now_us();
  ASSERT_TRUE(
      d.run_until([&] { return d.session().closed_by_frontend && d.door().exited(); }, 60 * kS));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_GE(ended_us - d.node().started_us, 5 * kS);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_EQ(*d.door().exit_code(), 0);  // the lost line is a lost carrier to the door
  EXPECT_NE(d.node().dir.read("door.err").find("Carrier lost"), std::string::npos);
  EXPECT_TRUE(d.transcript().changed_after("Are you ready to proceed", "DCD", false));
  EXPECT_EQ(d.bbs.sessions.size(), 1u);
}

// The front end takes the line back while the door waits for its callee to answer: the door,
// whose callback has no carrier to watch, ends as on a lost carrier at once, dialling nothing
// more (it once went on for minutes). The bound is generous for a loaded machine; the door's
// own ending takes its 1.5 s pause.
TEST(EndToEndFrontend, ALendingServerThatClosesDuringTheCallbackWaitEndsTheDoorAtOnce) {
  Dialup d;
  d.start({kCallerAsksForTheDoor + "dial 555-0123 no answer\n"}, {"--lend-limit", "40"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.sims[0]->wait_for_output("# dialled 555-0123", d.loop.now_us() + 200 * kS));
  ASSERT_TRUE(d.logged("ended: the door kept the line past the lending limit of 40 s"));
  const int64_t taken_us = d.loop.now_us();
  ASSERT_TRUE(d.door().wait(taken_us + 60 * kS));
  EXPECT_LT(d.loop.now_us() - taken_us, 10 * kS);
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.door().exit_code(), 0);
  EXPECT_NE(d.node().dir.read("door.err").find("Carrier lost"), std::string::npos);
  EXPECT_EQ(d.transcript().count("to modem", "ATDT"), 1);
}

TEST(EndToEndFrontend, ABbsThatRefusesTheConnectionHangsTheCallerUp) {
  testing::RefusingPort bbs;
  const std::string& refusing = bbs.address();
  Dialup d;
  d.start({"incoming at 1s caller-id \"4155550123\"\n"}, {}, refusing);
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.logged("ended: the BBS could not be reached: cannot connect to " + refusing +
                       ": Connection refused"));
  d.stop();
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_NE(d.frontend->output().find("call from number \"4155550123\""), std::string::npos);
  EXPECT_TRUE(d.transcript().changed_after("ATA\r", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("ATA\r", "DCD", false));
  EXPECT_EQ(d.transcript().count("to modem", "ATZ\r"), 2) << d.everything();
}

TEST(EndToEndFrontend, ADoorKilledWhileItDialsLeavesTheModemOnHook) {
  Dialup d;
  d.start({kCallerAsksForTheDoor + "dial 555-0123 answers after 3 rings\n"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.sims[0]->wait_for_output("# dialled 555-0123", d.loop.now_us() + 200 * kS));
  d.door().send_signal(SIGKILL);
  ASSERT_TRUE(d.logged("ended: the door gave the line back without a caller on it"));
  ASSERT_TRUE(d.run_until([&] { return d.session().closed_by_frontend; }));
  d.stop();
  SCOPED_TRACE(d.everything());
  EXPECT_EQ(*d.door().exit_code(), 128 + SIGKILL);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  // DTR dropped while the modem dialled: the dial was given up, and nobody was connected.
  EXPECT_TRUE(d.transcript().changed_after("ATDT555-0123", "DTR", false));
  EXPECT_FALSE(d.transcript().changed_after("ATDT555-0123", "DCD", true));
  EXPECT_EQ(d.sims[0]->output().find("dialled 555-0123, connected"), std::string::npos);
}

TEST(EndToEndFrontend, SigtermHangsUpClosesTheSessionAndExitsWithZero) {
  Dialup d;
  d.start(
      {"incoming at 1s\n"
       "  wait \"Welcome to the stand-in BBS\"\n"
       "  type \"hello\\r\"\n"});
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.bbs_received("hello\r"));
  d.stop();
  SCOPED_TRACE(d.everything());
  ASSERT_TRUE(d.frontend_ended);
  EXPECT_EQ(*d.frontend->exit_code(), 0);
  EXPECT_TRUE(d.session().closed_by_frontend);
  EXPECT_NE(d.frontend->output().find("ended: the front end was stopped"), std::string::npos);
  EXPECT_TRUE(d.frontend->output().ends_with("tarvance-frontend: stopped\n"));
  EXPECT_TRUE(d.transcript().changed_after("Welcome to the stand-in BBS", "DTR", false));
  EXPECT_TRUE(d.transcript().changed_after("Welcome to the stand-in BBS", "DCD", false));
  EXPECT_TRUE(d.sims_ended);
  EXPECT_EQ(*d.sims[0]->exit_code(), 0);
  // The lending socket goes with it.
  EXPECT_FALSE(std::filesystem::exists(d.socket_path));
}

}  // namespace
}  // namespace tarvance
