#include "tools/frontend/frontend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/session_socket.h"
#include "sim/sim_line.h"
#include "tools/frontend/bbs_peer_testing.h"

namespace tarvance::frontend {
namespace {

constexpr int64_t kS = 1000000;
using State = Frontend::State;

bool binary_sga_echo_location(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho ||
         o == telnet::kSendLocation;
}

// The front end on simulated time: its modem a simulated Hayes modem on hook, its BBS at the
// other end of a socket pair for each session, and its doors RFC 2217 lines over socket pairs.
HayesModemOptions on_hook() {
  HayesModemOptions o;
  o.online_at_start = false;
  return o;
}

FrontendOptions options() {
  FrontendOptions o;
  o.line = "sim";
  o.lend_port = 0;
  return o;
}

// Answering on the second ring, so that caller ID, which comes after the first, is heard.
FrontendOptions on_the_second_ring() {
  FrontendOptions o = options();
  o.rings = 2;
  return o;
}

// A modem set to ignore DTR (&D0): DTR drops without a hang-up.
FrontendOptions ignoring_dtr() {
  FrontendOptions o = options();
  o.init = {"ATZ", "ATE0V1Q0&C1&D0S0=0"};
  return o;
}

class FrontendTest : public ::testing::Test {
 protected:
  void start(FrontendOptions o = options()) {
    Frontend::Wiring wiring;
    wiring.open_line = [this](std::string& error) -> std::unique_ptr<SerialLine> {
      ++opens;
      if (open_line) return open_line(error);
      auto l = std::make_unique<SimLine>(loop, modem_options);
      modem = &l->modem();
      return l;
    };
    wiring.connect_bbs = [this](std::string& error) -> std::unique_ptr<SocketStream> {
      if (!bbs_refuses.empty()) {
        error = bbs_refuses;
        return nullptr;
      }
      sessions.emplace_back();
      return BbsPeer::pair(loop, sessions.back(), binary_sga_echo_location);
    };
    wiring.log = [this](std::string_view line) { log.emplace_back(line); };
    frontend = std::make_unique<Frontend>(loop, o, std::move(wiring));
    std::string error;
    ASSERT_TRUE(frontend->start(error)) << error;
  }

  bool run_until(const std::function<bool()>& done, int64_t limit_us = 120 * kS) {
    return loop.wait_for(done, loop.now_us() + limit_us);
  }
  void run_for(int64_t us) { loop.run_until(loop.now_us() + us); }

  // A call rings in and the front end relays it: the caller types nothing of their own.
  void call_in(IncomingCall call = {}) {
    ASSERT_TRUE(run_until([&] { return frontend->state() == State::kWaiting; }));
    modem->ring_in_at(0, std::move(call));
    ASSERT_TRUE(run_until([&] { return frontend->state() == State::kRelaying; }));
    ASSERT_EQ(sessions.size(), 1u);
    run_for(10000);  // the session's negotiation
  }
  BbsPeer& bbs() { return *sessions.back(); }
  const HayesModem::Call& caller() { return modem->calls().back(); }

  // The session relayed, as the BBS sees its peer: what a door started for it names.
  std::string session() { return socket_peer_address(bbs().stream().descriptor()); }
  // The door started for the session relayed (or, with no call up, for none) names it.
  std::string own_signature() { return session_signature(sessions.empty() ? "" : session()); }

  // A door borrows the line, as the door does: an RFC 2217 line to the lending port that
  // names itself with `signature` (none when empty); it has been lent the line once the
  // front end reports the modem's lines to it, or refused once its connection is gone.
  std::unique_ptr<Rfc2217Line> borrow(bool local, const std::string& signature) {
    std::unique_ptr<Rfc2217Line> door = ask_for_line(local, signature);
    wait_for_answer(*door);
    return door;
  }
  std::unique_ptr<Rfc2217Line> ask_for_line(bool local, const std::string& signature) {
    return Rfc2217Line::over(connect_door(local), "the front end", signature);
  }
  void wait_for_answer(Rfc2217Line& door) {
    run_until([&] { return door.modem_lines_reported() || !door.connected(); }, 10 * kS);
  }
  // A door's connection to the lending port: the front end has the other end.
  std::unique_ptr<SocketStream> connect_door(bool local = true) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    frontend->lend(SocketStream::adopt(loop, fds[0]), local);
    return SocketStream::adopt(loop, fds[1]);
  }
  std::unique_ptr<Rfc2217Line> borrow(bool local = true) { return borrow(local, own_signature()); }
  std::string door_received(Rfc2217Line& door) {
    std::string s;
    uint8_t b;
    while (door.receive(b)) s += static_cast<char>(b);
    return s;
  }
  void door_types(Rfc2217Line& door, std::string_view text) {
    for (char c : text) door.send(static_cast<uint8_t>(c));
  }
  // Whether the modem has been sent `text` exactly `n` times.
  bool sent_times(std::string_view text, int n) {
    const LineTranscript& t = modem->transcript();
    return (n == 0 || t.sent_at_us(text, n) >= 0) && t.sent_at_us(text, n + 1) < 0;
  }
  // The modem has been set up `n` times (ATZ each time), and waits for a call.
  bool set_up_times(int n) {
    return sent_times("ATZ\r", n) && frontend->state() == State::kWaiting;
  }
  std::string listing() {
    std::string out;
    for (const std::string& l : log) out += l + "\n";
    for (const auto& b : sessions) out += "BBS received: " + printable_bytes(b->raw) + "\n";
    return out + (modem ? modem->transcript().dump() : "");
  }

  SimClock clock;
  EventLoop loop{clock};
  HayesModemOptions modem_options = on_hook();
  std::function<std::unique_ptr<SerialLine>(std::string&)> open_line;  // instead of the modem
  HayesModem* modem = nullptr;
  int opens = 0;
  std::string bbs_refuses;  // the reason a connection to the BBS fails; empty: it is made
  std::vector<std::unique_ptr<BbsPeer>> sessions;
  std::vector<std::string> log;
  std::unique_ptr<Frontend> frontend;
};

TEST_F(FrontendTest, ACallIsAnsweredRelayedBothWaysAndHungUpWhenTheBbsCloses) {
  start(on_the_second_ring());
  ASSERT_TRUE(run_until([&] { return set_up_times(1); }));
  IncomingCall call;
  call.caller = CallerScript().wait_for("Welcome").type("hi\xFF");
  call.caller_id = "4155550123";
  call_in(call);
  EXPECT_EQ(modem->transcript().to_modem(), "ATZ\rATE0V1Q0&C1&D2S0=0\rATA\r");
  ASSERT_EQ(bbs().subnegotiations.size(), 1u);
  EXPECT_EQ(bbs().subnegotiations[0], std::string(1, telnet::kSendLocation) + "4155550123");
  bbs().send("Welcome\r\n");
  ASSERT_TRUE(run_until([&] { return bbs().data == "hi\xFF"; })) << listing();
  EXPECT_NE(caller().received.find("Welcome\r\n"), std::string::npos);
  // The BBS ends the session: the caller is hung up by DTR, and the modem is set up again.
  bbs().stream().end(false);
  ASSERT_TRUE(run_until([&] { return set_up_times(2); })) << listing();
  EXPECT_FALSE(modem->carrier());
  EXPECT_TRUE(sent_times("\x01\x01\x01", 0));  // DTR was enough
  ASSERT_EQ(log.size(), 1u) << listing();
  EXPECT_EQ(log[0],
            "call from 4155550123, CONNECT 2400, 14:00:06 to 14:00:10; ended: the BBS closed "
            "the session");
}

// The commonest ending: the caller hangs up while relayed; the session closes and the modem is
// set up for the next call.
TEST_F(FrontendTest, ACallerWhoHangsUpEndsTheSession) {
  start(on_the_second_ring());
  IncomingCall call;
  call.caller_id = "4155550123";
  call_in(call);
  modem->remote_hang_up();
  ASSERT_TRUE(run_until([&] { return bbs().closed && set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u) << listing();
  EXPECT_TRUE(log[0].starts_with("call from 4155550123, CONNECT 2400, ")) << log[0];
  EXPECT_TRUE(log[0].ends_with("; ended: the caller hung up")) << log[0];
}

// With auto-answer the modem answers by itself, sending no ATA; a training longer than the
// gap between rings keeps the caller's number for the BBS.
TEST_F(FrontendTest, AnAutoAnsweredCallKeepsItsNumberThroughALongTraining) {
  modem_options.answer_ms = 15000;
  FrontendOptions o = on_the_second_ring();
  o.auto_answer = true;
  start(o);
  IncomingCall call;
  call.caller_id = "4155550123";
  call_in(call);
  EXPECT_TRUE(sent_times("ATA\r", 0)) << listing();
  EXPECT_TRUE(sent_times("S0=2\r", 1)) << listing();
  ASSERT_EQ(bbs().subnegotiations.size(), 1u) << listing();
  EXPECT_EQ(bbs().subnegotiations[0], std::string(1, telnet::kSendLocation) + "4155550123");
}

TEST_F(FrontendTest, TheDoorHasTheRealLineAndTheCallerComesBackToTheSameSession) {
  start();
  IncomingCall call;
  call.caller =
      CallerScript().wait_for("start").type("1").wait_for("door").type("2").wait_for("held").type(
          "3");
  call_in(call);
  bbs().send("start\r\n");
  ASSERT_TRUE(run_until([&] { return bbs().data == "1"; }));
  std::unique_ptr<Rfc2217Line> door = borrow();
  ASSERT_EQ(frontend->state(), State::kLent);
  // The door hears the modem's lines as they are, and talks to the caller.
  ASSERT_TRUE(run_until([&] { return door->modem_lines_reported(); }));
  EXPECT_EQ(door->modem_lines(), modem->lines());
  // Meanwhile the BBS's output waits, and nothing of the caller's reaches it.
  bbs().send("held\r\n");
  door_types(*door, "door\r\n");
  std::string heard;
  ASSERT_TRUE(run_until([&] { return (heard += door_received(*door)) == "2"; })) << heard;
  run_for(2 * kS);
  EXPECT_EQ(caller().received.find("held"), std::string::npos);
  EXPECT_EQ(bbs().data, "1");
  // The door leaves with the caller on line: the same session goes on, the held output first.
  door.reset();
  ASSERT_TRUE(run_until([&] { return bbs().data == "13"; })) << listing();
  EXPECT_EQ(frontend->state(), State::kRelaying);
  EXPECT_EQ(caller().received, "start\r\ndoor\r\nheld\r\n");
  EXPECT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(bbs().closed);
  EXPECT_TRUE(log.empty()) << listing();
}

TEST_F(FrontendTest, TheDoorDrivesDtrRtsAndTheSpeedAndHearsCtsAndDsr) {
  start(ignoring_dtr());
  call_in();
  std::unique_ptr<Rfc2217Line> door = borrow();
  door->set_dtr(false);
  door->set_rts(false);
  door->set_speed(1200);
  ASSERT_TRUE(run_until([&] { return !modem->dtr(); }));
  ASSERT_TRUE(run_until([&] { return !modem->transcript().changes(LineSignal::kRts).empty(); }));
  EXPECT_FALSE(modem->transcript().changes(LineSignal::kRts).back().second);
  modem->hold_cts(true);
  ASSERT_TRUE(run_until([&] { return !door->modem_lines().cts; }));
  EXPECT_TRUE(door->modem_lines().dsr && door->modem_lines().dcd);
  modem->hold_cts(false);
  door->set_dtr(true);
  ASSERT_TRUE(run_until([&] { return modem->dtr() && door->modem_lines().cts; }));
  // Back from the door, the port stays at the door's speed for the rest of the call: the
  // modem talks to the caller at the speed of the door's last command. Ten characters from the
  // modem take 83 ms at 1200 bit/s (2.6 ms at the front end's own 38400).
  door.reset();
  ASSERT_TRUE(run_until([&] { return frontend->state() == State::kRelaying; }));
  int64_t sent_us = loop.now_us();
  modem->emit("0123456789");
  ASSERT_TRUE(run_until([&] { return bbs().data.ends_with("0123456789"); }));
  EXPECT_GE(loop.now_us() - sent_us, 70000);  // the last of them leaves 9 characters later
}

TEST_F(FrontendTest, ADoorThatLeavesTheCallerGoneEndsTheSession) {
  start();
  call_in();
  std::unique_ptr<Rfc2217Line> door = borrow();
  door->set_dtr(false);  // the door's "< CLICK >": the modem hangs up
  ASSERT_TRUE(run_until([&] { return !door->modem_lines().dcd; }));
  run_for(5 * kS);  // a carrier drop while the door has the line is the door's business
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_FALSE(bbs().closed);
  door.reset();
  ASSERT_TRUE(run_until([&] { return bbs().closed && set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "call from an unknown number, CONNECT 2400, 14:00:00 to 14:00:08; lent 14:00:03 to "
            "14:00:08, back with the carrier gone; ended: the door gave the line back without a "
            "caller on it");
}

// The BBS closing the session while a door has the line waits for the door; the line's return
// then finds the session gone and ends the call.
TEST_F(FrontendTest, TheBbsClosingWhileTheDoorHasTheLineEndsTheCallOnceTheDoorIsDone) {
  start();
  call_in();
  std::unique_ptr<Rfc2217Line> door = borrow();
  bbs().stream().end(false);
  run_for(2 * kS);
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_TRUE(modem->carrier());
  door.reset();
  ASSERT_TRUE(run_until([&] { return set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u) << listing();
  EXPECT_TRUE(log[0].ends_with("back after the BBS had closed the session; ended: the BBS "
                               "closed the session while a door had the line"))
      << log[0];
}

TEST_F(FrontendTest, TheLendingLimitTakesTheLineBackAndEndsTheCall) {
  FrontendOptions o = options();
  o.lend_limit_s = 30;
  start(o);
  call_in();
  int64_t lent_us = loop.now_us();
  std::unique_ptr<Rfc2217Line> door = borrow();
  ASSERT_TRUE(run_until([&] { return !door->connected(); }, 60 * kS));
  EXPECT_GE(loop.now_us() - lent_us, 30 * kS);
  EXPECT_LT(loop.now_us() - lent_us, 31 * kS);
  ASSERT_TRUE(run_until([&] { return bbs().closed && set_up_times(2); })) << listing();
  EXPECT_FALSE(modem->carrier());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(
      log[0].ends_with(", taken from the door; ended: the door kept the line past the "
                       "lending limit of 30 s"))
      << log[0];
}

TEST_F(FrontendTest, OnlyALocalDoorMayBorrowTheLineOnlyDuringACallAndOneAtATime) {
  start();
  ASSERT_TRUE(run_until([&] { return set_up_times(1); }));
  EXPECT_FALSE(borrow()->connected());
  call_in();
  EXPECT_FALSE(borrow(false)->connected());
  std::unique_ptr<Rfc2217Line> door = borrow();
  EXPECT_TRUE(door->connected());
  EXPECT_FALSE(borrow()->connected());
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "a door was refused the line: no call is up",
                     "a door was refused the line: it did not connect from this machine",
                     "a door was refused the line: another door has it"}));
}

// A door of the test's own on the lending port: it agrees to COM-PORT-OPTION and sends the
// COM-PORT commands and the data the test gives it, when the test gives them.
class HandMadeDoor {
 public:
  explicit HandMadeDoor(std::unique_ptr<SocketStream> stream)
      : stream_(std::move(stream)),
        telnet_(TelnetConnection::Handlers{[this](std::string_view b) { stream_->write(b); },
                                           [](uint8_t) {}, [](std::string_view) {}, nullptr},
                com_port, com_port) {
    stream_->set_handlers([this](std::string_view b) { telnet_.receive(b); }, nullptr);
    telnet_.request_will(telnet::kComPort);
  }
  void command(uint8_t code, std::string_view value) {
    telnet_.send_subnegotiation(telnet::kComPort, std::string(1, static_cast<char>(code)) +
                                                      std::string(value));
  }
  void types(std::string_view text) { telnet_.send_data(text); }

 private:
  static bool com_port(uint8_t o) { return o == telnet::kComPort; }
  std::unique_ptr<SocketStream> stream_;
  TelnetConnection telnet_;
};

// The door the BBS started for the caller relayed is heard out with the line untouched, the call
// going on; once it names the session it gets the line, and what it sent meanwhile with it.
TEST_F(FrontendTest, TheDoorThatNamesTheRelayedSessionIsLentTheLineWithWhatItSentMeanwhile) {
  start();
  IncomingCall call;
  call.caller = CallerScript().wait_for("start").type("1");
  call_in(call);
  const size_t rts_changes = modem->transcript().changes(LineSignal::kRts).size();
  HandMadeDoor door(connect_door());
  door.command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlRtsOff)));
  door.types("door\r\n");
  run_for(3 * kS);
  EXPECT_EQ(frontend->state(), State::kRelaying);
  EXPECT_EQ(modem->transcript().changes(LineSignal::kRts).size(), rts_changes);
  bbs().send("start\r\n");
  ASSERT_TRUE(run_until([&] { return bbs().data == "1"; })) << listing();
  EXPECT_EQ(caller().received, "start\r\n");
  door.command(comport::kSignature, own_signature());
  ASSERT_TRUE(run_until([&] { return frontend->state() == State::kLent; })) << listing();
  ASSERT_TRUE(run_until([&] { return caller().received == "start\r\ndoor\r\n"; })) << listing();
  ASSERT_EQ(modem->transcript().changes(LineSignal::kRts).size(), rts_changes + 1);
  EXPECT_FALSE(modem->transcript().changes(LineSignal::kRts).back().second);
  EXPECT_TRUE(log.empty()) << listing();
}

// A door started for another caller (a telnet caller on another node, whose door names the same
// port, since with one modem every node's does), or for none, is refused: the call and its
// session go on as they were, and nothing the door sent reaches the modem.
TEST_F(FrontendTest, ADoorThatNamesAnotherSessionOrNoneIsRefusedAndTheCallGoesOnUntouched) {
  const struct {
    const char* what;
    std::string signature;  // empty: the door sends none
    std::string why;        // SESSION stands for the session relayed
    int64_t after_us;       // when the refusal comes, at the latest
  } cases[] = {
      {"another caller's session", session_signature("203.0.113.7:40123"),
       "it named the session 203.0.113.7:40123, not the relayed call's SESSION", kS / 10},
      {"no session", session_signature(""), "it named no session (\"tarvance " TARVANCE_VERSION "\")",
       kS / 10},
      {"no signature", "", "it named no session within 5 s",
       Frontend::kNameSessionMs * 1000 + kS / 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frontend.reset();
    sessions.clear();
    log.clear();
    start();
    IncomingCall call;
    call.caller = CallerScript().wait_for("still here").type("x");
    call_in(call);
    const size_t dtr_changes = modem->transcript().changes(LineSignal::kDtr).size();
    const int64_t asked_us = loop.now_us();
    // The door does at once what a door does: it drops the caller and talks to the modem.
    std::unique_ptr<Rfc2217Line> door = ask_for_line(true, c.signature);
    door->set_dtr(false);
    door_types(*door, "ATDT5550123\r");
    wait_for_answer(*door);
    EXPECT_FALSE(door->connected());
    EXPECT_FALSE(door->modem_lines_reported());
    EXPECT_LE(loop.now_us() - asked_us, c.after_us);
    std::string why = c.why;
    if (size_t at = why.find("SESSION"); at != std::string::npos) why.replace(at, 7, session());
    EXPECT_EQ(log, std::vector<std::string>{"a door was refused the line: " + why});
    EXPECT_EQ(frontend->state(), State::kRelaying);
    EXPECT_TRUE(modem->dtr());
    EXPECT_EQ(modem->transcript().changes(LineSignal::kDtr).size(), dtr_changes);
    EXPECT_EQ(modem->transcript().to_modem().find("ATDT"), std::string::npos);
    // The same session, both ways.
    bbs().send("still here\r\n");
    ASSERT_TRUE(run_until([&] { return bbs().data == "x"; })) << listing();
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(bbs().closed);
  }
}

// A door that never names its session keeps the line from no one: the door of the call is lent
// it meanwhile, and the other is refused when its time is up.
TEST_F(FrontendTest, ADoorThatNamesNoSessionDoesNotKeepTheDoorOfTheCallWaiting) {
  start();
  call_in();
  std::unique_ptr<Rfc2217Line> silent = ask_for_line(true, "");
  run_for(kS);
  std::unique_ptr<Rfc2217Line> door = borrow();
  EXPECT_TRUE(door->modem_lines_reported());
  EXPECT_EQ(frontend->state(), State::kLent);
  ASSERT_TRUE(run_until([&] { return !silent->connected(); })) << listing();
  EXPECT_EQ(log, std::vector<std::string>{"a door was refused the line: it named no session "
                                          "within 5 s"});
  EXPECT_TRUE(door->connected());
}

// For a BBS that cannot hand its door the caller's socket, the sysop may lend to any door on the
// machine, as it asks.
TEST_F(FrontendTest, WithAnyDoorADoorThatNamesNoSessionIsLentTheLine) {
  FrontendOptions o = options();
  o.any_door = true;
  start(o);
  call_in();
  std::unique_ptr<Rfc2217Line> door = borrow(true, "");
  EXPECT_TRUE(door->modem_lines_reported());
  EXPECT_EQ(frontend->state(), State::kLent);
  door->set_dtr(false);
  ASSERT_TRUE(run_until([&] { return !modem->dtr(); }));
  EXPECT_TRUE(log.empty()) << listing();
}

TEST_F(FrontendTest, ABbsThatCannotBeReachedHangsTheCallerUpAndTheNextCallTriesAgain) {
  bbs_refuses = "cannot connect to 127.0.0.1:23: Connection refused";
  start();
  ASSERT_TRUE(run_until([&] { return set_up_times(1); }));
  modem->ring_in_at(0, IncomingCall{});
  ASSERT_TRUE(run_until([&] { return set_up_times(2); })) << listing();
  EXPECT_FALSE(modem->carrier());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "call from an unknown number, CONNECT 2400, 14:00:00 to 14:00:03; ended: the BBS could "
            "not be reached: cannot connect to 127.0.0.1:23: Connection refused");
  // The BBS is back: the next call reaches it.
  bbs_refuses.clear();
  call_in();
}

TEST_F(FrontendTest, StoppingHangsUpFirstAndTheModemKeepingItsCarrierGetsTheEscape) {
  start(ignoring_dtr());
  call_in();
  frontend->stop();
  EXPECT_FALSE(frontend->stopped());
  ASSERT_TRUE(run_until([&] { return frontend->stopped(); }, 10 * kS)) << listing();
  EXPECT_TRUE(bbs().closed);
  EXPECT_FALSE(modem->carrier());
  EXPECT_TRUE(sent_times("\x01\x01\x01", 1));
  EXPECT_TRUE(modem->transcript().to_modem().ends_with("ATH0\r"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].ends_with("; ended: the front end was stopped")) << log[0];

  // Waiting for a call, it stops at once.
  frontend.reset();
  start();
  ASSERT_TRUE(run_until([&] { return frontend->state() == State::kWaiting; }));
  frontend->stop();
  EXPECT_TRUE(frontend->stopped());
}

// A line whose modem answers every command (ended by CR) with `reply`; it keeps what it was sent.
class AnsweringLine : public SerialLine {
 public:
  AnsweringLine(EventLoop& loop, std::string reply) : loop_(loop), reply_(std::move(reply)) {}
  ~AnsweringLine() override {
    if (timer_ != 0) loop_.cancel_timer(timer_);
  }
  bool receive(uint8_t& byte) override {
    if (pending_.empty()) return false;
    byte = static_cast<uint8_t>(pending_.front());
    pending_.erase(0, 1);
    return true;
  }
  void send(uint8_t byte) override {
    sent += static_cast<char>(byte);
    if (byte != '\r') return;
    pending_ += reply_;
    if (timer_ == 0) {
      timer_ = loop_.add_timer(loop_.now_us() + 1000, [this] {
        timer_ = 0;
        notify();
      });
    }
  }
  void set_dtr(bool) override {}
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return ModemLines{false, true, true, false}; }

  std::string sent;

 private:
  EventLoop& loop_;
  std::string reply_;
  std::string pending_;
  uint64_t timer_ = 0;
};

const std::string kNoise =
    std::string("\xFF\x00OK?\r\nRINGO\r\n\x1B[2J", 16) + std::string(300, '~') + "\r";

TEST_F(FrontendTest, AModemThatAnswersNoiseIsSetUpAgainUntilItAnswersThenTakesCalls) {
  open_line = [this](std::string&) -> std::unique_ptr<SerialLine> {
    if (opens <= 3) return std::make_unique<AnsweringLine>(loop, kNoise);
    auto l = std::make_unique<SimLine>(loop, modem_options);
    modem = &l->modem();
    return l;
  };
  start();
  ASSERT_TRUE(run_until([&] { return modem != nullptr && set_up_times(1); })) << listing();
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "the modem did not answer \"ATZ\" with OK within 5 s; setting it up again "
                     "every 10 s",
                     "the modem answers again"}));
  call_in();
}

TEST_F(FrontendTest, AnOkTooManySkipsNoCommand) {
  AnsweringLine* line = nullptr;
  open_line = [&](std::string&) -> std::unique_ptr<SerialLine> {
    auto l = std::make_unique<AnsweringLine>(loop, "\r\nOK\r\n\r\nOK\r\n");
    line = l.get();
    return l;
  };
  FrontendOptions o = options();
  o.init = {"ATZ", "ATE0", "ATV1", "AT&D2"};
  start(o);
  ASSERT_TRUE(run_until([&] { return frontend->state() == State::kWaiting; }));
  EXPECT_EQ(line->sent, "ATZ\rATE0\rATV1\rAT&D2\r");
}

TEST_F(FrontendTest, ASignalWhileTheLineOpensStopsTheFrontEnd) {
  open_line = [this](std::string&) -> std::unique_ptr<SerialLine> {
    if (opens == 2) frontend->stop();  // inside the wait of opening the line afresh
    return std::make_unique<AnsweringLine>(loop, kNoise);
  };
  start();
  ASSERT_TRUE(run_until([&] { return frontend->stopped(); }, 30 * kS));
  run_for(30 * kS);
  EXPECT_TRUE(frontend->stopped());
  EXPECT_EQ(opens, 2);
}

TEST_F(FrontendTest, AModemThatAnswersErrorIsTriedAgain) {
  FrontendOptions o = options();
  o.init = {"ATZ", "AT#CID=1"};  // a command the simulated modem does not know
  start(o);
  run_for(25 * kS);
  EXPECT_EQ(frontend->state(), State::kSettingUp);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"the modem answered \"AT#CID=1\" with ERROR; setting "
                                           "it up again every 10 s"}));
}

TEST_F(FrontendTest, WhileTheDoorHasTheLineTheBbsIsHeldBackAndNothingIsLost) {
  modem_options.dte_speed = 115200;
  FrontendOptions o = options();
  o.speed = 115200;
  start(o);
  call_in();
  std::unique_ptr<Rfc2217Line> door = borrow();
  std::string output;
  for (int i = 0; output.size() < 512 * 1024; ++i) output += std::to_string(i) + "\r\n";
  bbs().send(output);
  run_for(5 * kS);
  // The front end took what it holds and stopped reading: the rest waits at the BBS.
  EXPECT_GT(bbs().stream().queued(), 0u);
  door.reset();
  ASSERT_TRUE(run_until([&] { return caller().received.size() >= output.size(); }, 200 * kS))
      << caller().received.size() << " of " << output.size();
  EXPECT_TRUE(caller().received == output);  // (a diff of half a megabyte would not help)
}

}  // namespace
}  // namespace tarvance::frontend
