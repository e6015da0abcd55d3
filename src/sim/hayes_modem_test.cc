/*
 * Drives a simulated Hayes modem from its serial side and checks the text it returns, its control
 * lines, its call records and the simulated time of each step. Each test builds a Terminal, which
 * feeds bytes in and gathers the modem's output in a buffer that take() empties. Nothing happens
 * between waits: the tests advance one simulated clock through the event loop, so results can be
 * compared to the microsecond. Far ends, caller scripts or a FarParty have to be set up before the
 * dial, ring or typing that uses them. Many waits are chosen to stop just before or just after an
 * expected event.
 */
#include "sim/hayes_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/event_loop.h"

namespace tarvance {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
// Integer division gives 10,000,000 / 2400 = 4166 us. Expected times built from kChar match type()
// exactly because both use the same truncated value.
constexpr int64_t kChar = 10 * kS / 2400;  // one character at 2400 bit/s

// A terminal on the modem's DTE side: types at the line rate and collects what comes back.
class Terminal {
 public:
  // Members are built in declaration order: the loop needs the clock and the modem needs the loop,
  // so clock, loop and modem must stay declared in that order.
  explicit Terminal(HayesModemOptions options = offline())
      : loop(clock), modem(loop, std::move(options)) {
    // The listener reads until read_byte reports nothing left, so several waiting bytes are
    // collected in one call. It captures `this`, so a Terminal has to stay at the address where it
    // was built.
    modem.set_listener([this] {
      uint8_t b;
      while (modem.read_byte(b)) got += static_cast<char>(b);
    });
  }
  static HayesModemOptions offline() {
    HayesModemOptions o;
    o.online_at_start = false;
    return o;
  }
  // Time passes after each byte, the last one included. When type() returns, the clock therefore
  // stands one kChar past the final byte, which is why tests take the moment of a CR as now minus
  // kChar. Replies may already arrive while later characters are being typed.
  void type(std::string_view text) {
    for (char c : text) {
      modem.dte_byte(static_cast<uint8_t>(c));
      wait_us(kChar);
    }
  }
  // Runs whatever falls due up to an absolute time, counted from where the simulated clock stands
  // now.
  void wait_us(int64_t us) { loop.run_until(clock.now_us() + us); }
  void wait_ms(int64_t ms) { wait_us(ms * kMs); }
  /// What arrived since the last call.
  std::string take() {
    std::string s;
    // Swapping with an empty string returns the text and clears the buffer in one step, so each
    // expectation covers only what came since the previous take().
    s.swap(got);
    return s;
  }

  SimClock clock;
  EventLoop loop;
  HayesModem modem;
  std::string got;
};

TEST(HayesModem, CommandsEchoAndAnswerVerbally) {
  Terminal t;
  t.type("AT\r");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "AT\r\r\nOK\r\n");
  // The LF left over from the previous line is echoed but does not spoil the command. ATE0 itself
  // still shows up, since echo stops only once the line is executed.
  t.type("\nATE0\r");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\nATE0\r\r\nOK\r\n");
  t.type("ATJ\r");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nERROR\r\n");
  // Spaces between commands are accepted, and one line may both set and query a register. The
  // value comes back as three digits ahead of the single OK.
  t.type("AT S0=2 S0?\r");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\n002\r\n\r\nOK\r\n");
  t.type("ATS7=31\b0\r");  // backspace rubs out
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nOK\r\n");
  EXPECT_EQ(t.modem.s_register(7), 30);
  // A/ repeats the last command line and acts at once, without a CR.
  t.type("A/");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nOK\r\n");
  // Echo is still off while ATZ is typed, so only its OK appears. The next AT is echoed again, and
  // S7 is back at 50 rather than 30.
  t.type("ATZ\r");
  t.type("AT\r");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nOK\r\nAT\r\r\nOK\r\n");  // ATZ restored the echo
  EXPECT_EQ(t.modem.s_register(7), 50);
  // Forty-one characters after AT are too many for one line. The search looks for ERROR anywhere
  // because echoed text comes before it.
  t.type("AT" + std::string(41, 'E') + "\r");
  t.wait_ms(200);
  EXPECT_NE(t.take().find("ERROR"), std::string::npos);
}

TEST(HayesModem, NumericResultsFramedAsEachKindOfModemFramesThem) {
  struct Case {
    NumericFraming framing;
    const char* ok;
    const char* error;
  };
  const Case cases[] = {
      {NumericFraming::kDigitsCr, "0\r", "4\r"},
      {NumericFraming::kCrLf, "\r\n0\r\n", "\r\n4\r\n"},
      {NumericFraming::kPaddedCrLf, "\r\n000\r\n", "\r\n004\r\n"},
  };
  for (const Case& c : cases) {
    HayesModemOptions o = Terminal::offline();
    o.verbal = false;
    o.echo = false;
    o.numeric_framing = c.framing;
    Terminal t(o);
    t.type("AT\r");
    t.type("ATJ\r");
    t.wait_ms(200);
    // Both replies are gathered in one take(), so the framing must be right where two results
    // meet: the first case gives "0\r4\r".
    EXPECT_EQ(t.take(), std::string(c.ok) + c.error);
  }
  // Q1 silences its own OK as well, so the echoed command is the only output. The second AT leaves
  // no trace because echo is off too.
  Terminal quiet;
  quiet.type("ATE0Q1\r");
  quiet.type("AT\r");
  quiet.wait_ms(200);
  EXPECT_EQ(quiet.take(), "ATE0Q1\r");
}

TEST(HayesModem, OutputGoesOutAtTheDteSpeed) {
  Terminal t;
  t.modem.set_dte_speed(1200);
  t.modem.emit("OK");
  t.wait_ms(100);
  const auto& e = t.modem.transcript().events();
  // Exactly two events means emit() sends the text as given, with no CR or LF around it, and that
  // no line change is mixed in.
  ASSERT_EQ(e.size(), 2u);
  // At 1200 bit/s a ten-bit character takes 10,000,000 / 1200 = 8333 us.
  EXPECT_EQ(e[1].at_us - e[0].at_us, 10 * kS / 1200);
}

TEST(HayesModem, DialOutcomes) {
  struct Case {
    const char* name;
    FarEnd far;
    bool no_answer_word;
    int64_t result_at_ms;  // after the dial command's CR
    const char* result;
  };
  // The far end would answer at 60 s, but the modem stops waiting for carrier at 50 s, so this
  // case must end like an unanswered call.
  FarEnd late = FarEnd::answers({}, 60000);
  const Case cases[] = {
      {"busy", FarEnd::busy(4000), false, 4000, "\r\nBUSY\r\n"},
      {"no dial tone", FarEnd::no_dial_tone(), false, 2000, "\r\nNO DIALTONE\r\n"},
      {"unanswered", FarEnd::no_answer(), false, 50000, "\r\nNO CARRIER\r\n"},
      {"unanswered, NO ANSWER modem", FarEnd::no_answer(), true, 50000, "\r\nNO ANSWER\r\n"},
      {"answered after the carrier wait", late, false, 50000, "\r\nNO CARRIER\r\n"},
      {"answered", FarEnd::answers({}, 12000), false, 12000, "\r\nCONNECT 2400\r\n"},
  };
  for (const Case& c : cases) {
    HayesModemOptions o = Terminal::offline();
    o.reports_no_answer = c.no_answer_word;
    o.echo = false;
    Terminal t(o);
    t.modem.on_dial(c.far);
    t.type("ATDT555-0123\r");
    // The CR went in one character time before type() returned. Dial results are timed from that
    // moment.
    int64_t cr = t.clock.now_us() - kChar;
    t.type("\n");  // the door's LF does not abort the dial
    // The CR and the LF have already used 2 * 4166 us, so this wait ends about 1.7 ms before the
    // result is due. An early result would show up in the empty take().
    t.wait_ms(c.result_at_ms - 10);
    EXPECT_EQ(t.take(), "") << c.name;
    t.wait_ms(100);
    EXPECT_EQ(t.take(), c.result) << c.name;
    EXPECT_EQ(t.modem.transcript().time_of(LineSignal::kFromModem, c.result),
              cr + c.result_at_ms * kMs)
        << c.name;
    EXPECT_EQ(t.modem.dialled(), std::vector<std::string>{"555-0123"});
    // The expected carrier hangs on the case's name being exactly "answered". Renaming that row
    // would turn its expectation round.
    bool connected = std::string(c.name) == "answered";
    EXPECT_EQ(t.modem.carrier(), connected) << c.name;
    EXPECT_EQ(t.modem.lines().dcd, connected) << c.name;
  }
}

TEST(HayesModem, AKeyAbortsADial) {
  Terminal t;
  t.modem.on_dial(FarEnd::answers());
  t.type("ATDT5550123\r");
  t.wait_ms(1000);
  // Drops the echo of the dial command, so that the next take() shows the abort alone. The key
  // that aborts is not echoed.
  t.take();
  t.type("x");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(t.modem.state(), HayesModem::State::kCommand);
}

TEST(HayesModem, TheCallerScriptTalksOnceConnected) {
  Terminal t;
  t.modem.on_dial(FarEnd::answers(
      CallerScript().wait_for("Password:").type("secret\r", 200).pause(1000).hang_up(), 10000));
  t.type("ATDT5550123\r");
  t.wait_ms(10100);
  EXPECT_EQ(t.take(), "ATDT5550123\r\r\nCONNECT 2400\r\n");
  t.type("Enter your Password: ");
  int64_t asked = t.clock.now_us();
  // The seven characters need 1400 ms, so this stops after the last one but inside the one-second
  // pause, while the carrier is still up.
  t.wait_ms(1500);
  EXPECT_EQ(t.take(), "secret\r");
  EXPECT_TRUE(t.modem.carrier());
  t.wait_ms(1000);
  EXPECT_EQ(t.take(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(t.modem.lines().dcd);
  const HayesModem::Call& call = t.modem.calls().at(0);
  EXPECT_EQ(call.origin, HayesModem::Call::Origin::kDialled);
  EXPECT_EQ(call.received, "Enter your Password: ");
  EXPECT_TRUE(call.script_done);
  // The prompt's colon arrived two characters before `asked`; seven characters 200 ms apart,
  // then a second's pause, then the caller hung up.
  EXPECT_EQ(call.end_us, asked - 2 * kChar + 7 * 200 * kMs + 1000 * kMs);
  auto dcd = t.modem.transcript().changes(LineSignal::kDcd);
  // One rise and one fall: DCD goes up at the moment the call record gives as its start and drops
  // at the hang-up.
  ASSERT_EQ(dcd.size(), 2u);
  EXPECT_EQ(dcd[0].first, call.start_us);
}

TEST(HayesModem, ACallerWithoutAutoAnswerAnswersByTypingAta) {
  HayesModemOptions o = Terminal::offline();
  o.echo = false;
  Terminal t(o);
  // The script begins before there is a connection, since it has to react to RING. Its times add
  // up to 2 s + 1500 ms + 4 * 100 ms = 3.9 s.
  t.modem.on_dial(FarEnd::answers_on_ata(
      CallerScript().wait_for("RING").pause(1500).type("ata\r", 100).wait_for("Hello")));
  t.type("ATDT5550123\r");
  int64_t dialled = t.clock.now_us() - kChar;
  // RING on the caller's screen at 2 s, ATA typed by 3.9 s, CONNECT 3 s later.
  t.wait_ms(6800);
  EXPECT_EQ(t.take(), "");
  t.wait_ms(200);
  EXPECT_EQ(t.take(), "\r\nCONNECT 2400\r\n");
  t.type("Hello");
  const HayesModem::Call& call = t.modem.calls().at(0);
  EXPECT_EQ(call.start_us, dialled + 6900 * kMs);
  // The caller's record holds that caller's whole screen: the RING, the echo of the typed ata and
  // the CONNECT, then the data from this side.
  EXPECT_EQ(call.received, "\r\nRING\r\nata\r\r\nCONNECT 2400\r\nHello");
  EXPECT_TRUE(call.script_done);

  Terminal asleep(o);
  // An empty script never types ATA, so the modem gives up after 50 s. The call is still recorded,
  // with a start time of -1.
  asleep.modem.on_dial(FarEnd::answers_on_ata(CallerScript()));
  asleep.type("ATDT5550123\r");
  asleep.wait_ms(51000);
  EXPECT_EQ(asleep.take(), "\r\nNO CARRIER\r\n");
  const HayesModem::Call& never = asleep.modem.calls().at(0);
  EXPECT_EQ(never.start_us, -1);
  // One framed RING is eight characters, so sixteen cover the first two rings. Later rings are not
  // compared.
  EXPECT_EQ(never.received.substr(0, 16), "\r\nRING\r\n\r\nRING\r\n");
}

// Escape timing with S12 = 12 (240 ms): silence before, three Ctrl-A less than the guard time
// apart, silence after.
TEST(HayesModem, EscapeNeedsTheGuardTimeAroundIt) {
  struct Case {
    const char* name;
    int64_t silence_before_ms;
    int64_t between_ms;
    int64_t then_byte_after_ms;  // 0: nothing follows
    bool escaped;
  };
  const Case cases[] = {
      {"as the door sends it", 270, 4, 0, true},        {"no silence before", 100, 4, 0, false},
      {"too slow between", 300, 250, 0, false},         {"data right after", 300, 4, 100, false},
      {"data after the guard time", 300, 4, 300, true},
  };
  for (const Case& c : cases) {
    HayesModemOptions o;  // on line from the start
    Terminal t(o);
    t.type("hello");
    // type() has already left one character time of silence, so the first case really waits about
    // 274 ms against a guard time of 240 ms.
    t.wait_ms(c.silence_before_ms);
    for (int i = 0; i < 3; ++i) {
      t.modem.dte_byte(1);
      // No wait follows the third byte, so the silence after the escape is set by
      // then_byte_after_ms alone.
      if (i < 2) t.wait_ms(c.between_ms);
    }
    if (c.then_byte_after_ms > 0) {
      t.wait_ms(c.then_byte_after_ms);
      t.modem.dte_byte('x');
    }
    t.wait_ms(600);
    // Only the start is compared, because an 'x' typed after a completed escape reaches command
    // mode and may be echoed behind the OK.
    EXPECT_EQ(t.take().starts_with("\r\nOK\r\n"), c.escaped) << c.name;
    EXPECT_EQ(t.modem.state() == HayesModem::State::kOnlineCommand, c.escaped) << c.name;
    // The three escape bytes go to the far end as data whether or not they turn out to be an
    // escape. Eight characters leave out an 'x' that may follow.
    EXPECT_EQ(t.modem.calls()[0].received.substr(0, 8), "hello\x01\x01\x01") << c.name;
  }
}

TEST(HayesModem, AfterTheEscapeAth0HangsUpAndAtoGoesBackOnline) {
  for (const char* command : {"ATH0\r", "ATO\r"}) {
    Terminal t(HayesModemOptions{});
    // No time passes between the three bytes and no data came before them, so only the silence
    // afterwards has to be waited out: 300 ms against 240 ms.
    t.modem.dte_byte(1);
    t.modem.dte_byte(1);
    t.modem.dte_byte(1);
    t.wait_ms(300);
    EXPECT_EQ(t.take(), "\r\nOK\r\n");
    t.type(command);
    t.wait_ms(200);
    // The third character tells the two commands apart: 'H' in ATH0, 'O' in ATO.
    bool hung_up = command[2] == 'H';
    EXPECT_EQ(t.take(), std::string(command) + (hung_up ? "\r\nOK\r\n" : "\r\nCONNECT 2400\r\n"));
    EXPECT_EQ(t.modem.carrier(), !hung_up);
    EXPECT_EQ(t.modem.lines().dcd, !hung_up);
    EXPECT_EQ(t.modem.state(), hung_up ? HayesModem::State::kCommand : HayesModem::State::kOnline);
  }
}

// A DTR drop has three possible outcomes: it ends the call, leaves the call up but returns to
// command mode with an OK, or changes nothing.
TEST(HayesModem, DtrDropAsTheDtrSettingSays) {
  struct Case {
    DtrPolicy policy;
    const char* result;
    bool carrier_after;
    HayesModem::State state_after;
  };
  const Case cases[] = {
      {DtrPolicy::kHangUp, "\r\nNO CARRIER\r\n", false, HayesModem::State::kCommand},
      {DtrPolicy::kCommandMode, "\r\nOK\r\n", true, HayesModem::State::kOnlineCommand},
      {DtrPolicy::kIgnore, "", true, HayesModem::State::kOnline},
  };
  for (const Case& c : cases) {
    HayesModemOptions o;
    o.dtr_policy = c.policy;
    Terminal t(o);
    t.modem.set_dtr(false);
    t.wait_ms(200);
    EXPECT_EQ(t.take(), c.result);
    EXPECT_EQ(t.modem.carrier(), c.carrier_after);
    EXPECT_EQ(t.modem.state(), c.state_after);
  }
}

TEST(HayesModem, ARingingCallIsAnsweredByAta) {
  Terminal t;
  t.modem.ring_in_at(1000, IncomingCall{CallerScript().type("hi", 50)});
  t.wait_ms(1001);
  EXPECT_TRUE(t.modem.lines().ri);
  // The first ring runs from 1 s to 3 s, so RI is down again at 3.1 s.
  t.wait_ms(2100);
  EXPECT_FALSE(t.modem.lines().ri);
  t.wait_ms(4000);  // the second ring at 7 s
  EXPECT_EQ(t.take(), "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_EQ(t.modem.s_register(1), 2);
  // The LF arrives while the modem is already answering. It is not echoed and does not abort the
  // answer.
  t.type("ATA\r\n");
  // Stops about 2.9 s after the CR, just short of the 3 s connection time. The next 300 ms cover
  // the CONNECT and both characters of "hi".
  t.wait_ms(2900);
  EXPECT_EQ(t.take(), "ATA\r");
  t.wait_ms(300);
  EXPECT_EQ(t.take(), "\r\nCONNECT 2400\r\nhi");
  EXPECT_EQ(t.modem.calls().at(0).origin, HayesModem::Call::Origin::kIncoming);
  auto ri = t.modem.transcript().changes(LineSignal::kRi);
  ASSERT_EQ(ri.size(), 4u);
  EXPECT_EQ(ri[0], std::make_pair(1000 * kMs, true));
  EXPECT_EQ(ri[2], std::make_pair(7000 * kMs, true));
}

TEST(HayesModem, CallerIdComesAfterTheFirstRingOnly) {
  Terminal t;
  IncomingCall call;
  call.caller_id = "4155550123";
  t.modem.ring_in_at(0, call);
  // The first ring ends at 2 s and the second begins at 6 s, so the number has to arrive in the
  // gap between them.
  t.wait_ms(2100);
  EXPECT_EQ(t.take(), "\r\nRING\r\n\r\nNMBR = 4155550123\r\n");  // once the first ring ends
  t.wait_ms(4000);
  EXPECT_EQ(t.take(), "\r\nRING\r\n");
}

TEST(HayesModem, ACallAnsweredOnItsFirstRingHearsNoCallerId) {
  Terminal t;
  IncomingCall call;
  call.caller_id = "4155550123";
  t.modem.ring_in_at(0, call);
  t.wait_ms(100);
  t.type("ATA\r");
  // Long enough to pass both the end of the first ring and the time a second ring would have come,
  // so a late caller ID would be caught.
  t.wait_ms(6000);
  EXPECT_EQ(t.take().find("NMBR"), std::string::npos);
}

TEST(HayesModem, AutoAnswerAndACallerWhoGivesUp) {
  HayesModemOptions o = Terminal::offline();
  o.auto_answer_rings = 2;
  o.echo = false;
  Terminal t(o);
  t.modem.ring_in_at(0, IncomingCall{});
  // The second ring comes at 6 s and is answered at once, connecting takes 3 s, and 100 ms are
  // left for the text to arrive.
  t.wait_ms(6000 + 3000 + 100);
  EXPECT_EQ(t.take(), "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(t.modem.carrier());

  Terminal g;
  IncomingCall quitter;
  quitter.gives_up_after_ms = 8000;
  g.modem.ring_in_at(0, quitter);
  g.wait_ms(30000);
  EXPECT_EQ(g.take(), "\r\nRING\r\n\r\nRING\r\n");  // rings at 0 and 6 s, then gone
  g.type("ATA\r");
  g.wait_ms(51000);
  EXPECT_EQ(g.take(), "ATA\r\r\nNO CARRIER\r\n");  // nobody there: S7 runs out
}

TEST(HayesModem, CtsHeldAndDcdForcedOn) {
  Terminal t;
  t.modem.hold_cts(true);
  EXPECT_FALSE(t.modem.lines().cts);
  t.type("AT&C0\r");
  // &C0 raises DCD although there is no call, which is a single recorded change. The command is
  // accepted while CTS is held low.
  EXPECT_TRUE(t.modem.lines().dcd);
  t.modem.hold_cts(false);
  auto cts = t.modem.transcript().changes(LineSignal::kCts);
  EXPECT_EQ(cts.size(), 2u);
  EXPECT_EQ(t.modem.transcript().changes(LineSignal::kDcd).size(), 1u);
}

}  // namespace
}  // namespace tarvance

namespace tarvance {
namespace {

TEST(HayesModem, EachNumberReachesItsOwnFarEnd) {
  HayesModemOptions o = Terminal::offline();
  o.echo = false;
  Terminal t(o);
  std::vector<std::string> asked;
  // The queued far end is used up by the first dial. The number function is not asked for that
  // call, so `asked` lacks its 555-0123 and starts with the second number.
  t.modem.on_dial(FarEnd::busy(1000));  // the queue comes first
  t.modem.on_dial_number([&](const std::string& number) {
    asked.push_back(number);
    return number == "555-0123" ? FarEnd::answers({}, 2000) : FarEnd::no_dial_tone();
  });
  t.type("ATDT555-0123\r");
  t.wait_ms(1500);
  EXPECT_EQ(t.take(), "\r\nBUSY\r\n");
  t.type("ATDP555-0199\r");
  t.wait_ms(2500);
  EXPECT_EQ(t.take(), "\r\nNO DIALTONE\r\n");
  t.type("ATDT555-0123\r");
  t.wait_ms(2500);
  EXPECT_EQ(t.take(), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(asked, (std::vector<std::string>{"555-0199", "555-0123"}));
}

// A far party that records what it is told and answers after its second ring.
class Person : public FarParty {
 public:
  explicit Person(HayesModem& m) : modem(m) {}
  void far_ring() override {
    log += "[ring]";
    // Answers from inside the ring callback, so far_answer() must work while the modem is still
    // reporting the ring. Testing for exactly 2 makes the call happen once, and a very negative
    // starting count keeps the person from answering.
    if (++rings == 2) modem.far_answer();
  }
  void far_connected(const std::string& text) override { log += "[" + text + "]"; }
  void far_received(uint8_t byte) override { log += static_cast<char>(byte); }
  void far_call_ended(bool was_connected) override {
    log += was_connected ? "[hung up]" : "[gone]";
  }
  HayesModem& modem;
  int rings = 0;
  std::string log;
};

TEST(HayesModem, APersonAnswersTypesAndIsHungUpOn) {
  HayesModemOptions o;
  o.caller = CallerScript::person();
  o.echo = false;
  Terminal t(o);
  Person p(t.modem);
  // The call is already up when the party is attached, so the log starts with the data and has no
  // connect entry.
  t.modem.set_far_party(&p);
  t.type("Hi");
  t.modem.far_type('y');
  t.wait_ms(10);
  EXPECT_EQ(t.take(), "y");
  EXPECT_TRUE(t.modem.far_connected());
  t.modem.set_dtr(false);  // &D2: the door drops the first caller
  // DTR has to be raised again before the next dial, while the log shows that the drop alone ended
  // the call.
  t.modem.set_dtr(true);
  t.wait_ms(100);
  EXPECT_EQ(p.log, "Hi[hung up]");
  EXPECT_FALSE(t.modem.far_answer());  // nothing rings

  t.modem.on_dial(FarEnd::answers_on_ata(CallerScript::person()));
  p.log.clear();
  t.type("ATDT5550123\r");
  int64_t dialled = t.clock.now_us() - kChar;
  // Stops at about 7 s, after the first ring and before the second, so nobody has answered yet.
  // The answer at 8 s plus 3 s to connect gives the 11 s checked below.
  t.wait_ms(7000);  // rings at 2 and 8 s; answered at the second
  EXPECT_FALSE(t.modem.far_connected());
  t.wait_ms(4000);
  EXPECT_EQ(p.log, "[ring][ring][CONNECT 2400]");
  EXPECT_EQ(t.modem.calls().back().start_us, dialled + 11000 * kMs);
  t.wait_ms(200);
  t.take();
  t.modem.far_type('x');
  t.type("Password: ");
  t.modem.remote_hang_up();
  t.wait_ms(100);
  EXPECT_EQ(t.take(), "x\r\nNO CARRIER\r\n");
  EXPECT_EQ(p.log, "[ring][ring][CONNECT 2400]Password: [hung up]");

  // A person who never answers: the ringing stops when the modem gives up.
  Person deaf(t.modem);
  // Ringing every 6 s for 50 s adds fewer than ten to the count, so it never reaches 2.
  deaf.rings = -100;
  t.modem.set_far_party(&deaf);
  t.modem.on_dial(FarEnd::answers_on_ata(CallerScript::person()));
  t.type("ATDT5550123\r");
  t.wait_ms(51000);
  // Each log entry is six characters, so the last twelve show one more ring and then the end of a
  // call that never connected.
  EXPECT_EQ(deaf.log.substr(deaf.log.size() - 12), "[ring][gone]");
}

// A caller who types faster than the telephone line carries reaches the DTE at the line's
// pace, a character time apart; typing slower than the line keeps its own gaps.
TEST(HayesModem, TypingComesNoFasterThanTheLine) {
  for (int64_t gap_ms : {0, 10}) {
    HayesModemOptions o;
    o.line_speed = 2400;
    o.caller = CallerScript().type("ABCDEFGHIJKL", gap_ms);
    Terminal t(o);
    t.wait_ms(1000);
    EXPECT_EQ(t.take(), "ABCDEFGHIJKL");
    std::vector<int64_t> at;
    for (const LineEvent& e : t.modem.transcript().events()) {
      if (e.what == LineSignal::kFromModem) at.push_back(e.at_us);
    }
    ASSERT_EQ(at.size(), 12u);
    for (size_t i = 1; i < at.size(); ++i) {
      const int64_t n = static_cast<int64_t>(i);
      // Multiplying before dividing keeps the rounding from piling up: for n = 11 this gives 45833
      // us, while 11 * 4166 is 45826, outside the tolerance of 1. With a 10 ms gap the typing is
      // the slower of the two and sets the pace.
      const int64_t want = std::max(n * gap_ms * kMs, n * 10 * kS / 2400);
      EXPECT_NEAR(at[i] - at[0], want, 1) << gap_ms << " ms, character " << i;
    }
  }
}

// The door's port at 19200 bit/s and the telephone line at 2400: the modem's buffer fills and
// CTS holds the door back; everything still reaches the caller, in order, at the line's pace.
TEST(HayesModem, ASlowLineHoldsCtsLow) {
  HayesModemOptions o;
  o.line_speed = 2400;
  o.line_buffer = 64;
  Terminal t(o);
  t.modem.set_dte_speed(19200);
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('A' + i % 26);
  size_t sent = 0;
  int64_t start = t.clock.now_us();
  // The sender checks CTS before each byte and offers one every 520 us, about eight times what the
  // line carries. The backlog therefore climbs to 48 of the 64 places, CTS drops, and sending
  // resumes once it has risen again.
  while (sent < text.size()) {
    if (t.modem.lines().cts) {
      t.modem.dte_byte(static_cast<uint8_t>(text[sent++]));
      EXPECT_LE(t.modem.line_backlog(), 48u);
    }
    t.wait_us(10 * kS / 19200);
  }
  // At most 48 characters are still waiting, about 200 ms at line speed, so the whole text has
  // arrived before it is compared.
  t.wait_ms(1000);
  EXPECT_EQ(t.modem.calls()[0].received, text);
  auto cts = t.modem.transcript().changes(LineSignal::kCts);
  ASSERT_GE(cts.size(), 4u);
  EXPECT_FALSE(cts[0].second);
  EXPECT_TRUE(cts[1].second);
  // From 48 down to 16 held: 32 characters, the first of them already on its way.
  EXPECT_GT(cts[1].first - cts[0].first, 31 * kChar);
  EXPECT_LE(cts[1].first - cts[0].first, 32 * kChar);
  // About 200 characters at 240 a second once the buffer is full.
  EXPECT_GE(t.modem.transcript().changes(LineSignal::kCts).back().first - start, 600 * kMs);

  // A hang-up loses what the line has not carried yet.
  t.modem.on_dial(FarEnd::answers({}, 1000));
  // All forty go in without the clock moving, staying below the 48 at which CTS drops. The hang-up
  // then finds most of them still in the buffer, and both the backlog and CTS must come back to
  // their idle state.
  for (int i = 0; i < 40; ++i) t.modem.dte_byte('z');
  t.modem.set_dtr(false);
  t.wait_ms(100);
  EXPECT_EQ(t.modem.line_backlog(), 0u);
  EXPECT_TRUE(t.modem.lines().cts);
  EXPECT_LT(t.modem.calls()[0].received.size(), text.size() + 40);
}

}  // namespace
}  // namespace tarvance
