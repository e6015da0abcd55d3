#include "tools/frontend/frontend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/rfc2217_line.h"
#include "sim/sim_line.h"
#include "tools/frontend/bbs_peer_testing.h"
#include "tools/frontend/lender.h"

namespace tarvance::frontend {
namespace {

constexpr int64_t kS = 1000000;
using State = Frontend::State;

// The BBS's user, whose doors are lent the line, and another user of the same machine.
constexpr Borrower kDoor{1000, 4242};
constexpr Borrower kStranger{65534, 31337};

bool binary_sga_echo_location(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho ||
         o == telnet::kSendLocation;
}

// The front end on simulated time: its modems simulated Hayes modems on hook, its BBS at the
// other end of a socket pair for each session, its lender's challenges numbered in turn, and
// its doors RFC 2217 lines over socket pairs to the lending point.
HayesModemOptions on_hook() {
  HayesModemOptions o;
  o.online_at_start = false;
  return o;
}

FrontendOptions options() {
  FrontendOptions o;
  o.lines = {"sim"};
  o.door_user = "1000";
  o.rings = 1;  // the simulated modem's caller ID, where a test gives one, comes before it
  return o;
}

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

// A door asking for the line as the door does (host/lending.h): it names itself on its RFC 2217
// line, and the challenge it is given goes, as its host relays its output, into its caller's
// session with the BBS, `via` (none: it has no caller's stream to write it to).
struct TestDoor {
  std::unique_ptr<Rfc2217Line> line;
  std::string challenge;
  std::string refusal;
  bool lent() const { return line->modem_lines_reported(); }
  bool answered() const { return lent() || !line->connected(); }
};

class FrontendTest : public ::testing::Test {
 protected:
  // One modem's side of the front end: its simulated modem and its sessions with the BBS.
  struct Side {
    HayesModem* modem = nullptr;
    std::vector<std::unique_ptr<BbsPeer>> sessions;
    std::unique_ptr<Frontend> frontend;
  };

  void start(FrontendOptions o = options(), int modems = 1) {
    lender = std::make_unique<Lender>(
        loop, kDoor.uid, o.any_door,
        [this](Severity s, std::string_view line) {
          log.emplace_back(line);
          severities.push_back(s);
        },
        [this](std::string&) {
          char text[40];
          std::snprintf(text, sizeof text, "%032x", ++challenges);
          return std::string(text);
        });
    for (int i = 0; i < modems; ++i) {
      Side& side = sides[i];
      side.sessions.clear();
      Frontend::Wiring wiring;
      wiring.open_line = [this, &side](std::string& error) -> std::unique_ptr<SerialLine> {
        ++opens;
        if (open_line) return open_line(error);
        auto l = std::make_unique<SimLine>(loop, modem_options);
        side.modem = &l->modem();
        return l;
      };
      wiring.connect_bbs = [this, &side](std::string& error) -> std::unique_ptr<SocketStream> {
        if (!bbs_refuses.empty()) {
          error = bbs_refuses;
          return nullptr;
        }
        side.sessions.emplace_back();
        return BbsPeer::pair(loop, side.sessions.back(), binary_sga_echo_location);
      };
      wiring.log = [this](Severity s, std::string_view line) {
        log.emplace_back(line);
        severities.push_back(s);
      };
      wiring.challenge = [this, &side](std::string_view c) {
        return lender->challenge_seen(*side.frontend, c);
      };
      side.frontend = std::make_unique<Frontend>(
          loop, o, std::move(wiring), modems > 1 ? "modem " + std::to_string(i + 1) : "");
      lender->add_modem(*side.frontend);
      std::string error;
      ASSERT_TRUE(side.frontend->start(error)) << error;
    }
  }

  bool run_until(const std::function<bool()>& done, int64_t limit_us = 120 * kS) {
    return loop.wait_for(done, loop.now_us() + limit_us);
  }
  void run_for(int64_t us) { loop.run_until(loop.now_us() + us); }

  // A call rings in on the side's modem and the front end relays it.
  void call_in(IncomingCall call = {}, Side* side = nullptr) {
    Side& s = side ? *side : sides[0];
    ASSERT_TRUE(run_until([&] { return s.frontend->state() == State::kWaiting; }));
    s.modem->ring_in_at(0, std::move(call));
    ASSERT_TRUE(run_until([&] { return s.frontend->state() == State::kRelaying; }));
    ASSERT_EQ(s.sessions.size(), 1u);
    run_for(10000);  // the session's negotiation
  }
  BbsPeer& bbs() { return *sessions.back(); }
  const HayesModem::Call& caller() { return modem->calls().back(); }

  // A door connects to the lending point as `who` and, unless `names_itself` is false, names
  // itself; its challenge goes into `via`'s output to the caller (none when null).
  std::unique_ptr<TestDoor> ask(BbsPeer* via, Borrower who = kDoor, bool names_itself = true) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    lender->accept(SocketStream::adopt(loop, fds[0]), who);
    auto door = std::make_unique<TestDoor>();
    door->line = Rfc2217Line::over(SocketStream::adopt(loop, fds[1]), "the front end",
                                   names_itself ? "tarvance " TARVANCE_VERSION : "");
    TestDoor* d = door.get();
    door->line->set_on_server_signature([d, via](std::string_view text) {
      if (text.starts_with(lending::kRefused)) d->refusal = text.substr(lending::kRefused.size());
      if (!text.starts_with(lending::kChallenge)) return;
      d->challenge = text.substr(lending::kChallenge.size());
      if (via != nullptr) via->send(lending::challenge_string(d->challenge));
    });
    return door;
  }
  void wait_for_answer(TestDoor& door) {
    run_until([&] { return door.answered(); }, 10 * kS);
  }
  // The door of the call relayed on the first modem, lent its line.
  std::unique_ptr<TestDoor> borrow() {
    std::unique_ptr<TestDoor> door = ask(sessions.empty() ? nullptr : &bbs());
    wait_for_answer(*door);
    return door;
  }
  std::string door_received(SerialLine& door) {
    std::string s;
    uint8_t b;
    while (door.receive(b)) s += static_cast<char>(b);
    return s;
  }
  void door_types(SerialLine& door, std::string_view text) {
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
  int opens = 0;
  std::string bbs_refuses;  // the reason a connection to the BBS fails; empty: it is made
  std::vector<std::string> log;
  std::vector<Severity> severities;
  unsigned challenges = 0;
  std::unique_ptr<Lender> lender;
  Side sides[2];
  // The first modem's, which most tests use alone.
  HayesModem*& modem = sides[0].modem;
  std::vector<std::unique_ptr<BbsPeer>>& sessions = sides[0].sessions;
  std::unique_ptr<Frontend>& frontend = sides[0].frontend;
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
            "call from number \"4155550123\", CONNECT 2400, 14:00:06 to 14:00:10; ended: the BBS "
            "closed the session");
  EXPECT_EQ(severities[0], Severity::kInfo);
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
  EXPECT_TRUE(log[0].starts_with("call from number \"4155550123\", CONNECT 2400, ")) << log[0];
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

// Caller ID comes off the telephone line: the log and the BBS get only what an exchange sends,
// and the log has it whatever the call's ending.
TEST_F(FrontendTest, CallerIdIsKeptOnlyInItsOwnFormAndLoggedWhateverTheEnding) {
  bbs_refuses = "cannot connect to 127.0.0.1:23: Connection refused";
  start(on_the_second_ring());
  ASSERT_TRUE(run_until([&] { return set_up_times(1); }));
  IncomingCall call;
  call.caller_id = "4155550123";
  modem->ring_in_at(0, call);
  ASSERT_TRUE(run_until([&] { return set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("call from number \"4155550123\", CONNECT 2400, ")) << log[0];
  EXPECT_TRUE(
      log[0].ends_with("; ended: the BBS could not be reached: cannot connect to "
                       "127.0.0.1:23: Connection refused"))
      << log[0];
  // A caller ID that would write an ending of its own into the log and the BBS's location.
  bbs_refuses.clear();
  log.clear();
  call.caller_id = "4155550123; ended: fake";
  call_in(call);
  for (const std::string& sb : bbs().subnegotiations) {
    EXPECT_NE(static_cast<uint8_t>(sb[0]), telnet::kSendLocation) << sb;  // no number at all
  }
  bbs().stream().end(false);
  ASSERT_TRUE(run_until([&] { return set_up_times(3); })) << listing();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("call from an unknown number, CONNECT 2400")) << log[0];
  EXPECT_EQ(log[0].find("fake"), std::string::npos) << log[0];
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
  std::unique_ptr<TestDoor> door = borrow();
  ASSERT_EQ(frontend->state(), State::kLent) << listing();
  ASSERT_TRUE(door->lent());
  // The door hears the modem's lines as they are, and talks to the caller.
  EXPECT_EQ(door->line->modem_lines(), modem->lines());
  // Meanwhile the BBS's output waits, and nothing of the caller's reaches it.
  bbs().send("held\r\n");
  door_types(*door->line, "door\r\n");
  std::string heard;
  ASSERT_TRUE(run_until([&] { return (heard += door_received(*door->line)) == "2"; })) << heard;
  run_for(2 * kS);
  EXPECT_EQ(caller().received.find("held"), std::string::npos);
  EXPECT_EQ(bbs().data, "1");
  // The door leaves with the caller on line: the same session goes on, the held output first.
  // The caller never saw the challenge.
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
  std::unique_ptr<TestDoor> door = borrow();
  SerialLine& line = *door->line;
  line.set_dtr(false);
  line.set_rts(false);
  line.set_speed(1200);
  ASSERT_TRUE(run_until([&] { return !modem->dtr(); }));
  ASSERT_TRUE(run_until([&] { return !modem->transcript().changes(LineSignal::kRts).empty(); }));
  EXPECT_FALSE(modem->transcript().changes(LineSignal::kRts).back().second);
  modem->hold_cts(true);
  ASSERT_TRUE(run_until([&] { return !line.modem_lines().cts; }));
  EXPECT_TRUE(line.modem_lines().dsr && line.modem_lines().dcd);
  modem->hold_cts(false);
  line.set_dtr(true);
  ASSERT_TRUE(run_until([&] { return modem->dtr() && line.modem_lines().cts; }));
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
  std::unique_ptr<TestDoor> door = borrow();
  door->line->set_dtr(false);  // the door's "< CLICK >": the modem hangs up
  ASSERT_TRUE(run_until([&] { return !door->line->modem_lines().dcd; }));
  run_for(5 * kS);  // a carrier drop while the door has the line is the door's business
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_FALSE(bbs().closed);
  door.reset();
  ASSERT_TRUE(run_until([&] { return bbs().closed && set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "call from an unknown number, CONNECT 2400, 14:00:00 to 14:00:08; lent 14:00:03 to "
            "14:00:08 to uid 1000 pid 4242, back with the carrier gone; ended: the door gave the "
            "line back without a caller on it");
}

// The BBS closing the session while a door has the line waits for the door; the line's return
// then finds the session gone and ends the call.
TEST_F(FrontendTest, TheBbsClosingWhileTheDoorHasTheLineEndsTheCallOnceTheDoorIsDone) {
  start();
  call_in();
  std::unique_ptr<TestDoor> door = borrow();
  bbs().stream().end(false);
  run_for(2 * kS);
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_TRUE(modem->carrier());
  door.reset();
  ASSERT_TRUE(run_until([&] { return set_up_times(2); })) << listing();
  ASSERT_EQ(log.size(), 1u) << listing();
  EXPECT_TRUE(
      log[0].ends_with("back after the BBS had closed the session; ended: the BBS "
                       "closed the session while a door had the line"))
      << log[0];
}

TEST_F(FrontendTest, TheLendingLimitTakesTheLineBackAndEndsTheCall) {
  FrontendOptions o = options();
  o.lend_limit_s = 30;
  start(o);
  call_in();
  int64_t lent_us = loop.now_us();
  std::unique_ptr<TestDoor> door = borrow();
  ASSERT_TRUE(run_until([&] { return !door->line->connected(); }, 60 * kS));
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

TEST_F(FrontendTest, OnlyDuringACallAndOneDoorAtATime) {
  start();
  ASSERT_TRUE(run_until([&] { return set_up_times(1); }));
  std::unique_ptr<TestDoor> early = ask(nullptr);
  wait_for_answer(*early);
  EXPECT_FALSE(early->lent());
  EXPECT_EQ(early->refusal, "no call is up");  // at once, with the reason
  call_in();
  std::unique_ptr<TestDoor> door = borrow();
  EXPECT_TRUE(door->lent());
  std::unique_ptr<TestDoor> second = ask(&bbs());
  wait_for_answer(*second);
  EXPECT_FALSE(second->lent());
  EXPECT_EQ(second->refusal, "no call is up");  // none waits for its door
  EXPECT_EQ(frontend->state(), State::kLent);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "a door (uid 1000 pid 4242) was refused the line: no call is up",
                     "a door (uid 1000 pid 4242) was refused the line: no call is up"}));
  EXPECT_EQ(severities, (std::vector<Severity>{Severity::kNotice, Severity::kNotice}));
  EXPECT_EQ(lender->waiting(), 0u);
}

// Another user of the machine gets nothing: its connections are closed unanswered, take no
// place among the doors that wait and start nothing, and the log names it once a minute.
TEST_F(FrontendTest, AnotherUsersConnectionsAreClosedUnansweredAndLoggedOnceAMinute) {
  start();
  call_in();
  std::vector<std::unique_ptr<TestDoor>> forgers;
  for (int i = 0; i < 100; ++i) forgers.push_back(ask(&bbs(), kStranger));
  EXPECT_EQ(lender->waiting(), 0u);
  run_for(kS);
  for (const auto& f : forgers) {
    EXPECT_FALSE(f->line->connected());
    EXPECT_EQ(f->challenge, "");
    EXPECT_EQ(f->refusal, "");
  }
  // The door of the call is lent the line all the same.
  std::unique_ptr<TestDoor> door = borrow();
  EXPECT_TRUE(door->lent()) << listing();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "uid 65534 (pid 31337) is not the BBS's user (uid 1000): its connection to the "
            "lending socket was closed");
  EXPECT_EQ(severities[0], Severity::kWarning);
  run_for(60 * kS);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1],
            "uid 65534: 99 more connections to the lending socket were closed in the last minute "
            "(the last from pid 31337)");
  // A quiet minute says nothing, and the next connection is named afresh.
  run_for(130 * kS);
  EXPECT_EQ(log.size(), 2u);
  forgers.push_back(ask(&bbs(), kStranger));
  run_for(kS);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], log[0]);
}

// A door of the test's own on the lending point: it agrees to COM-PORT-OPTION and sends the
// COM-PORT commands and the data the test gives it, when the test gives them, and keeps the
// challenge it is given.
class HandMadeDoor {
 public:
  explicit HandMadeDoor(std::unique_ptr<SocketStream> stream)
      : stream_(std::move(stream)),
        telnet_(TelnetConnection::Handlers{[this](std::string_view b) { stream_->write(b); },
                                           [](uint8_t) {},
                                           [this](std::string_view sb) { heard(sb); }, nullptr},
                com_port, com_port) {
    stream_->set_handlers([this](std::string_view b) { telnet_.receive(b); }, nullptr);
    telnet_.request_will(telnet::kComPort);
  }
  void command(uint8_t code, std::string_view value) {
    telnet_.send_subnegotiation(telnet::kComPort,
                                std::string(1, static_cast<char>(code)) + std::string(value));
  }
  void types(std::string_view text) { telnet_.send_data(text); }
  std::string challenge;

 private:
  void heard(std::string_view sb) {
    std::string_view text = sb.substr(2);
    if (sb.size() > 2 && static_cast<uint8_t>(sb[1]) == comport::kServerOffset &&
        text.starts_with(lending::kChallenge)) {
      challenge = text.substr(lending::kChallenge.size());
    }
  }
  static bool com_port(uint8_t o) { return o == telnet::kComPort; }
  std::unique_ptr<SocketStream> stream_;
  TelnetConnection telnet_;
};

// The door that asks is heard out with the line untouched, the call going on; once its
// challenge comes through the call's session it gets the line, and what it sent meanwhile.
TEST_F(FrontendTest, TheDoorWhoseChallengeComesIsLentTheLineWithWhatItSentMeanwhile) {
  start();
  IncomingCall call;
  call.caller = CallerScript().wait_for("start").type("1");
  call_in(call);
  const size_t rts_changes = modem->transcript().changes(LineSignal::kRts).size();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  lender->accept(SocketStream::adopt(loop, fds[0]), kDoor);
  HandMadeDoor door(SocketStream::adopt(loop, fds[1]));
  door.command(comport::kSetControl, std::string(1, static_cast<char>(comport::kControlRtsOff)));
  door.types("door\r\n");
  door.command(comport::kSignature, "tarvance " TARVANCE_VERSION);
  ASSERT_TRUE(run_until([&] { return !door.challenge.empty(); }));
  run_for(2 * kS);
  EXPECT_EQ(frontend->state(), State::kRelaying);
  EXPECT_EQ(modem->transcript().changes(LineSignal::kRts).size(), rts_changes);
  // The BBS says something, then relays the door's challenge, then more.
  bbs().send("start\r\n" + lending::challenge_string(door.challenge) + "later\r\n");
  ASSERT_TRUE(run_until([&] { return frontend->state() == State::kLent; })) << listing();
  ASSERT_TRUE(run_until([&] { return caller().received == "start\r\ndoor\r\n"; })) << listing();
  ASSERT_EQ(modem->transcript().changes(LineSignal::kRts).size(), rts_changes + 1);
  EXPECT_FALSE(modem->transcript().changes(LineSignal::kRts).back().second);
  EXPECT_TRUE(log.empty()) << listing();
}

// A door whose challenge does not come through a call the front end relays (a telnet caller's,
// whose stream goes to the caller directly), one that cannot write it, and one that never
// names itself are refused when 5 s have passed: the call and its session go on as they were,
// and nothing the door sent reaches the modem. A challenge-shaped string that is no door's
// reaches the caller as the BBS sent it.
TEST_F(FrontendTest, ADoorWhoseChallengeIsNotSeenIsRefusedAndTheCallGoesOnUntouched) {
  const std::string stranger_string = "\x1B_ffffffffffffffffffffffffffffffff\x1B\\";
  const struct {
    const char* what;
    bool via_other_stream;  // its challenge goes to a stream the front end does not relay
    bool names_itself;
  } cases[] = {
      {"a telnet caller's door", true, true},
      {"a door without a caller's stream", false, true},
      {"a door that never names itself", false, false},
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
    std::unique_ptr<BbsPeer> telnet_caller;
    std::unique_ptr<SocketStream> telnet_end =
        BbsPeer::pair(loop, telnet_caller, binary_sga_echo_location);
    // The door does at once what a door does: it drops the caller and talks to the modem.
    std::unique_ptr<TestDoor> door =
        ask(c.via_other_stream ? telnet_caller.get() : nullptr, kDoor, c.names_itself);
    door->line->set_dtr(false);
    door_types(*door->line, "ATDT5550123\r");
    bbs().send(stranger_string);
    wait_for_answer(*door);
    EXPECT_FALSE(door->lent());
    EXPECT_EQ(door->refusal, "challenge not seen");
    EXPECT_GE(loop.now_us() - asked_us, lending::kChallengeWaitMs * 1000);
    EXPECT_LE(loop.now_us() - asked_us, lending::kChallengeWaitMs * 1000 + kS / 10);
    EXPECT_EQ(log, std::vector<std::string>{
                       "a door (uid 1000 pid 4242) was refused the line: challenge not seen"});
    EXPECT_EQ(frontend->state(), State::kRelaying);
    EXPECT_TRUE(modem->dtr());
    EXPECT_EQ(modem->transcript().changes(LineSignal::kDtr).size(), dtr_changes);
    EXPECT_EQ(modem->transcript().to_modem().find("ATDT"), std::string::npos);
    // The same session, both ways, the BBS's own APC string passed on.
    bbs().send("still here\r\n");
    ASSERT_TRUE(run_until([&] { return bbs().data == "x"; })) << listing();
    EXPECT_NE(caller().received.find(stranger_string + "still here"), std::string::npos);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(bbs().closed);
  }
}

// A door that never shows its challenge keeps the line from no one: the door of the call is
// lent it meanwhile, and the other is refused when its time is up.
TEST_F(FrontendTest, ADoorWhoseChallengeNeverComesDoesNotKeepTheDoorOfTheCallWaiting) {
  start();
  call_in();
  std::unique_ptr<TestDoor> silent = ask(nullptr);
  run_for(kS);
  std::unique_ptr<TestDoor> door = borrow();
  EXPECT_TRUE(door->lent());
  EXPECT_EQ(frontend->state(), State::kLent);
  ASSERT_TRUE(run_until([&] { return !silent->line->connected(); })) << listing();
  EXPECT_EQ(log, std::vector<std::string>{
                     "a door (uid 1000 pid 4242) was refused the line: challenge not seen"});
  EXPECT_TRUE(door->line->connected());
}

// Bytes of the BBS's that look like the start of a challenge reach the caller in their order,
// within the filter's hold.
TEST_F(FrontendTest, BytesThatOnlyLookLikeAChallengeAreNotHeldBack) {
  start();
  call_in();
  bbs().send("menu\x1B_01234");
  int64_t sent_us = loop.now_us();
  ASSERT_TRUE(run_until([&] { return caller().received == "menu\x1B_01234"; })) << listing();
  EXPECT_LE(loop.now_us() - sent_us, ChallengeFilter::kHoldMs * 1000 + kS / 10);
  bbs().send("\x1B_xyz\x1B\\more");
  ASSERT_TRUE(run_until([&] { return caller().received.ends_with("\x1B_xyz\x1B\\more"); }));
}

// Two modems, a call on each, and a door for each asking at once: each is lent the modem of
// the call whose session carried its challenge.
TEST_F(FrontendTest, WithTwoModemsEachDoorGetsItsOwnCallersModem) {
  FrontendOptions o = options();
  o.lines = {"sim", "sim"};
  start(o, 2);
  IncomingCall first, second;
  first.caller = CallerScript().wait_for("for caller 1").type("1");
  second.caller = CallerScript().wait_for("for caller 2").type("2");
  call_in(first, &sides[0]);
  call_in(second, &sides[1]);
  std::unique_ptr<TestDoor> door_2 = ask(sides[1].sessions.back().get());
  std::unique_ptr<TestDoor> door_1 = ask(sides[0].sessions.back().get());
  wait_for_answer(*door_1);
  wait_for_answer(*door_2);
  ASSERT_TRUE(door_1->lent() && door_2->lent()) << listing();
  door_types(*door_1->line, "for caller 1\r\n");
  door_types(*door_2->line, "for caller 2\r\n");
  std::string heard_1, heard_2;
  ASSERT_TRUE(run_until([&] {
    heard_1 += door_received(*door_1->line);
    heard_2 += door_received(*door_2->line);
    return heard_1 == "1" && heard_2 == "2";
  })) << heard_1
      << " " << heard_2;
  EXPECT_EQ(sides[0].modem->calls().back().received, "for caller 1\r\n");
  EXPECT_EQ(sides[1].modem->calls().back().received, "for caller 2\r\n");
  EXPECT_TRUE(log.empty());
}

// A dial the sysop does not allow never reaches the modem: the door is cut off, the caller's
// call ended, and the log says who dialled what.
TEST_F(FrontendTest, ADialOutsideTheAllowedNumbersEndsTheLendAndTheCall) {
  FrontendOptions o = options();
  o.dial_allow = {"5550123", "1415*"};
  start(o);
  call_in();
  std::unique_ptr<TestDoor> door = borrow();
  door->line->set_dtr(false);
  ASSERT_TRUE(run_until([&] { return !modem->carrier(); }));
  door->line->set_dtr(true);
  door_types(*door->line, "ATDT555-0123\r\n");
  ASSERT_TRUE(run_until([&] { return sent_times("ATDT555-0123\r", 1); })) << listing();
  door_types(*door->line, "ATH0\r\nATDT1-900-555-0199\r\n");
  ASSERT_TRUE(run_until([&] { return !door->line->connected(); })) << listing();
  ASSERT_TRUE(run_until([&] { return bbs().closed && set_up_times(2); })) << listing();
  EXPECT_EQ(modem->transcript().to_modem().find("0199"), std::string::npos);
  EXPECT_EQ(modem->dialled(), std::vector<std::string>{"555-0123"});
  ASSERT_EQ(log.size(), 3u) << listing();
  EXPECT_EQ(log[0], "the door of uid 1000 pid 4242 dialled 5550123");
  EXPECT_EQ(log[1],
            "the door of uid 1000 pid 4242 dialled 19005550199: refused, not a number "
            "--dial-allow allows; the door is cut off and the call ended");
  EXPECT_EQ(severities[1], Severity::kWarning);
  EXPECT_TRUE(
      log[2].ends_with("to uid 1000 pid 4242, dialled 5550123, dialled 19005550199 "
                       "(refused), taken from the door; ended: the door's dial of "
                       "19005550199 was refused: not a number --dial-allow allows"))
      << log[2];
}

// For a host that cannot hand the door its caller's stream, the sysop may lend to any door of
// the BBS's user, as it asks.
TEST_F(FrontendTest, WithAnyDoorADoorIsLentTheLineWithoutAChallenge) {
  FrontendOptions o = options();
  o.any_door = true;
  start(o);
  call_in();
  std::unique_ptr<TestDoor> door = ask(nullptr);
  wait_for_answer(*door);
  EXPECT_TRUE(door->lent());
  EXPECT_EQ(door->challenge, "");
  EXPECT_EQ(frontend->state(), State::kLent);
  door->line->set_dtr(false);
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
  std::unique_ptr<TestDoor> door = borrow();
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
