#include "dialogue/callback_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/console.h"
#include "files/activity_log.h"
#include "harness.h"
#include "modem/com_driver.h"
#include "modem/modem_commands.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::trimmed;
using testing::SimPc;
using A = ResultAction;

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;

TEST(ResultAction, LookupInTheTable) {
  struct Case {
    const char* result;
    ResultAction action;
  };
  const Case cases[] = {
      {"CONNECT 2400", A::kConnect},
      {"CONNECT", A::kConnect},
      {"10", A::kConnect},
      {"5", A::kConnect},
      {"1", A::kConnect},
      {"CON", A::kConnect},  // a piece of CONNECT
      {"CONNECT 14400/ARQ/V32BIS", A::kConnect},
      {"RING", A::kIncomingCall},
      {"2", A::kIncomingCall},
      {"R", A::kIncomingCall},  // first found in RING
      {"NO CARRIER", A::kNoCarrier},
      {"3", A::kNoCarrier},
      {"NO", A::kNoCarrier},  // first found in NO CARRIER
      {"ERROR", A::kError},
      {"4", A::kError},
      {"BUSY", A::kBusy},
      {"7", A::kBusy},
      {"B", A::kBusy},
      {"OK", A::kNothing},
      {"0", A::kNothing},
      {"NO DIAL", A::kNothing},
      {"6", A::kNothing},
      {"NO ANSWER", A::kNothing},
      {"8", A::kNothing},
      {"RINGING", A::kNothing},
      {"NO DIALTONE", A::kNothing},
      {"CARRIER 2400", A::kNothing},
      {"12", A::kNothing},
      {"", A::kNothing},
      {"ATDT5550123", A::kNothing},
  };
  for (const Case& c : cases) EXPECT_EQ(result_action(c.result), c.action) << c.result;
}

// The driver on COM1 with the caller gone (as after the introduction's hang-up) and the
// redial wait started.
class CallbackLoop : public ::testing::Test {
 protected:
  CallbackLoop() {
    HayesModemOptions o;
    o.online_at_start = false;
    modem = &sim.attach_modem(o);
  }
  void prepare(Visit& v) {
    v.message_slots[19] = "This line is for callbacks only.";
    v.state.dial_number = "555-0123";
    open_modem_port(v, 1, 2400);
    start_timer(v, v.state.redial_timer);
  }
  testing::VisitResult run_loop() {
    return run_in_visit(sim, Settings{}, [&](Visit& v) {
      prepare(v);
      visit = &v;
      callback_loop(v);
      returned = true;
    });
  }
  const LineTranscript& t() { return modem->transcript(); }
  std::vector<int64_t> dial_times() {
    std::vector<int64_t> times;
    for (int n = 1; t().sent_at_us("ATDT", n) >= 0; ++n) times.push_back(t().sent_at_us("ATDT", n));
    return times;
  }

  SimPc sim;
  HayesModem* modem;
  Visit* visit = nullptr;
  bool returned = false;
};

// What the loop makes of the byte streams that modems and virtual modems really send.
TEST(CallbackLoopResults, ResultLinesAsModemsSendThem) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<ResultAction> actions;  // one per CR
  };
  const Case cases[] = {
      {"echo, then verbal",
       "ATDT5550123\r\r\nCONNECT 2400\r\n",
       {A::kNothing, A::kNothing, A::kConnect}},
      {"numeric, as real modems frame it", "ATDT5550123\r10\r", {A::kNothing, A::kConnect}},
      {"numeric, as emulators frame it", "\r\n1\r\n", {A::kNothing, A::kConnect}},
      {"numeric padded to three digits", "\r\n001\r\n", {A::kNothing, A::kNothing}},
      {"progress lines first",
       "\r\nCARRIER 2400\r\n\r\nPROTOCOL: LAPM\r\n\r\nCOMPRESSION: V42BIS\r\n"
       "\r\nCONNECT 14400/ARQ/V32BIS\r\n",
       {A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing,
        A::kConnect}},
      {"suffixes", "\r\nCONNECT 2400 EC\r\n\r\nCONNECT 1200/75\r\n",
       {A::kNothing, A::kConnect, A::kNothing, A::kConnect}},
      {"ringing, then busy",
       "\r\nRINGING\r\n\r\nBUSY\r\n",
       {A::kNothing, A::kNothing, A::kNothing, A::kBusy}},
      {"failures", "\r\nNO DIAL TONE\r\n\r\nVOICE\r\n\r\nNO ANSWER\r\n\r\nNO CARRIER\r\n",
       {A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing, A::kNothing,
        A::kNoCarrier}},
      {"a ring", "\r\nRING\r\n", {A::kNothing, A::kIncomingCall}},
      {"numeric 9600 connect of many modems", "12\r", {A::kNothing}},
      {"error", "4\r", {A::kError}},
  };
  for (const Case& c : cases) {
    SimPc s;
    HayesModemOptions o;
    o.online_at_start = false;
    HayesModem& m = s.attach_modem(o);
    std::vector<ResultAction> actions;
    run_in_visit(s, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      m.emit(c.stream);
      for (size_t i = 0; i < c.stream.size() + 4; ++i) {
        if (auto a = collect_result_key(v, get_key(v))) actions.push_back(*a);
      }
    });
    EXPECT_EQ(actions, c.actions) << c.name;
  }
}

TEST_F(CallbackLoop, ALineKeeps20CharactersAndLfNeverEntersIt) {
  std::vector<Text> kept;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    for (uint8_t k : std::string("\nNO\n CARRIER")) collect_result_key(v, k);
    kept.push_back(v.state.modem_result_text);
    collect_result_key(v, kCr);
    for (char k : std::string(30, 'X')) collect_result_key(v, static_cast<uint8_t>(k));
    collect_result_key(v, 0x84);
    collect_result_key(v, 27);
    kept.push_back(v.state.modem_result_text);
  });
  EXPECT_EQ(kept[0], Text("NO CARRIER"));
  EXPECT_EQ(kept[1], Text(std::string(20, 'X')));
}

TEST_F(CallbackLoop, TheSysopCanTypeAResultInLowerCase) {
  std::vector<ResultAction> actions;
  sim.type_at(0, "busy\r");
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    for (int i = 0; i < 10; ++i) {
      if (auto a = collect_result_key(v, get_key(v))) actions.push_back(*a);
    }
  });
  EXPECT_EQ(actions, std::vector<ResultAction>{A::kBusy});
}

TEST_F(CallbackLoop, ThreeBusyAttemptsEndWithReason20) {
  for (int i = 0; i < 3; ++i) modem->on_dial(FarEnd::busy(5000));
  auto r = run_loop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(returned);
  std::vector<int64_t> dials = dial_times();
  ASSERT_EQ(dials.size(), 3u) << t().dump();
  EXPECT_EQ(modem->dialled(), (std::vector<std::string>{"555-0123", "555-0123", "555-0123"}));
  // The first dial once more than 10 whole seconds have passed (201 ticks, 11.04 s), then
  // 500 ms before ATDT goes.
  EXPECT_GE(dials[0], 10980 * kMs + 500 * kMs);
  EXPECT_LE(dials[0], 11150 * kMs + 500 * kMs);
  // Each of the first two failures hangs up (DTR drop) and restarts the wait.
  auto dtr = t().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 4u) << t().dump();
  for (int i = 0; i < 2; ++i) {
    int64_t busy_read = dtr[2 * i].first;
    EXPECT_GT(busy_read, dials[i] + 5 * kS);  // BUSY came 5 s after the dial
    EXPECT_LT(busy_read, dials[i] + 6 * kS);
    EXPECT_EQ(dtr[2 * i + 1].first, busy_read + 270 * kMs);
    int64_t wait_start = dtr[2 * i + 1].first + 270 * kMs;
    EXPECT_GE(dials[i + 1], wait_start + 10980 * kMs + 500 * kMs);
    EXPECT_LE(dials[i + 1], wait_start + 11150 * kMs + 500 * kMs);
  }
  // The third: 3 s, the windows closed, reason 20 on the local screen, 1.5 s.
  std::string screen = sim.screen();
  EXPECT_NE(screen.find("      Returning to BBS..."), std::string::npos) << screen;
  int64_t third_busy_sent = t().time_of(LineSignal::kFromModem, "BUSY", 3);
  EXPECT_GT(sim.clock.now_us(), third_busy_sent + 4500 * kMs);
  EXPECT_LT(sim.clock.now_us(), third_busy_sent + 5500 * kMs);
}

TEST_F(CallbackLoop, NoCarrierAndBusyBothCountAsAttempts) {
  modem->on_dial(FarEnd::no_answer());  // NO CARRIER after S7 (50 s)
  modem->on_dial(FarEnd::busy());
  modem->on_dial(FarEnd::no_answer());
  auto r = run_loop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dial_times().size(), 3u);
  EXPECT_EQ(visit->state.attempt_count, 3);
  EXPECT_NE(sim.screen().find("      Returning to BBS..."), std::string::npos);
}

TEST_F(CallbackLoop, FailuresAndAnInterceptedCallAreLogged) {
  modem->ring_in_at(5000, IncomingCall{});
  modem->on_dial(FarEnd::no_answer());
  modem->on_dial(FarEnd::busy());
  modem->on_dial(FarEnd::busy());
  Settings logging;
  logging.logging_enabled = true;
  auto r = run_in_visit(sim, logging, [&](Visit& v) {
    prepare(v);
    open_temp_log(v);
    callback_loop(v);
  });
  EXPECT_EQ(r.exit_code, 0);
  std::string log = sim.dir.read("Tarvance.Log");
  const char* lines[] = {
      "      Incoming call intercepted and \"politely terminated.\"\r\n",
      "      Phone did not answer on attempt # 1.\r\n",
      "      Phone was busy on attempt # 2.\r\n",
      "      Phone was busy on attempt # 3.\r\n",
      "      No connection on 3 attempts.  Program halted.\r\n",
  };
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << log;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(CallbackLoop, ARingIsAnsweredToldOffAndDroppedAndTheRedialIsDueAtOnce) {
  modem->ring_in_at(5000, IncomingCall{});
  sim.press_at(30000, 0, scan::kAltX);  // ends the test once the redial has gone
  auto r = run_loop();
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(modem->calls().size(), 1u) << t().dump();
  const HayesModem::Call& call = modem->calls()[0];
  EXPECT_EQ(call.origin, HayesModem::Call::Origin::kIncoming);
  EXPECT_EQ(call.received, "This line is for callbacks only.\r\n");
  std::string sent = t().to_modem();
  EXPECT_EQ(sent.find("ATA\r\n"), 0u) << sent;
  size_t atz = sent.find("ATZ\r\n");
  ASSERT_NE(atz, std::string::npos) << sent;
  // The line was dropped between the message and ATZ.
  auto dtr = t().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 2u);
  int64_t atz_us = t().sent_at_us("ATZ");
  EXPECT_EQ(atz_us, dtr[1].first + 270 * kMs + 200 * kMs);
  // The redial timer still counts from before the call, so the dial follows at once: 250 ms,
  // 1000 ms, then the dial's own 500 ms.
  std::vector<int64_t> dials = dial_times();
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_GE(dials[0], atz_us + 1750 * kMs);
  EXPECT_LE(dials[0], atz_us + 1850 * kMs);
  EXPECT_EQ(visit->state.attempt_count, 0);
}

TEST_F(CallbackLoop, ARingThatBringsNoCarrierEndsWithReason101) {
  IncomingCall quitter;
  quitter.gives_up_after_ms = 100;  // gone before the door answers
  modem->ring_in_at(5000, quitter);
  auto r = run_loop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(t().to_modem(), "ATA\r\n");
  int64_t ata = t().sent_at_us("ATA");
  // 250 ms, then more than 20 whole seconds (21.04 s), the hang-up's 540 ms (the modem that
  // answered must not be left answering), then the common ending's 1.5 s.
  EXPECT_GE(sim.clock.now_us(), ata + (250 + 20980 + 540 + 1500) * kMs);
  EXPECT_LE(sim.clock.now_us(), ata + (250 + 21150 + 540 + 1500) * kMs);
  auto dtr = t().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_GE(dtr[0].first, ata + (250 + 20980) * kMs);
  EXPECT_EQ(modem->state(), HayesModem::State::kCommand);
  // Reason 101 shows nothing: the screen holds only the Activity text.
  std::string screen = sim.screen();
  EXPECT_EQ(screen.find("Uh-oh...Incoming Call Detected."), 1u) << screen;
  EXPECT_EQ(screen.find_first_not_of(" \n", screen.find('\n')), std::string::npos) << screen;
}

TEST_F(CallbackLoop, AnErrorResultEndsWithReason105) {
  sim.pc->loop.add_timer(2 * kS, [&] { modem->emit("\r\nERROR\r\n"); });
  auto r = run_loop();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(trimmed(sim.row(1)), "Error String from ComPort");
  EXPECT_LT(sim.clock.now_us(), 2 * kS + 2500 * kMs);
  EXPECT_TRUE(dial_times().empty());
}

TEST_F(CallbackLoop, ResultsItIgnoresCountNothingButTheWaitIsBounded) {
  // A modem that reports nothing (Q1) and a far end that never answers: after each dial the
  // loop waits more than kResultWaitSeconds whole seconds, then counts the attempt as not
  // answered.
  HayesModemOptions o;
  o.online_at_start = false;
  o.quiet = true;
  SimPc s;
  HayesModem& m = s.attach_modem(o);
  s.pc->loop.add_timer(20 * kS, [&] { m.emit("\r\nOK\r\n\r\nNO ANSWER\r\n"); });
  Visit* seen = nullptr;
  auto r = run_in_visit(s, Settings{}, [&](Visit& v) {
    seen = &v;
    prepare(v);
    callback_loop(v);
  });
  EXPECT_EQ(r.exit_code, 0);
  const LineTranscript& tr = m.transcript();
  ASSERT_GE(tr.sent_at_us("ATDT", 3), 0) << tr.dump();
  EXPECT_LT(tr.sent_at_us("ATDT", 4), 0);
  // Each attempt that runs out is hung up before it counts, the third too; the first two are
  // hung up again by the failure's own hang-up before the redial.
  auto dtr = tr.changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 10u);
  for (int n = 1; n <= 3; ++n) {
    // ATDT, the dial's 3 s and dial_when_due's 350 ms, then 61.04 s (more than 60 whole
    // seconds) before the hang-up.
    int64_t dial = tr.sent_at_us("ATDT", n);
    int64_t waited = dtr[4 * (n - 1)].first - dial;
    EXPECT_GE(waited, (3350 + 60980) * kMs) << n;
    EXPECT_LE(waited, (3350 + 61150) * kMs + 13 * 4166 + 1000) << n;
  }
  EXPECT_EQ(m.state(), HayesModem::State::kCommand);
  EXPECT_NE(s.screen().find("Returning to BBS..."), std::string::npos);
  EXPECT_EQ(seen->state.attempt_count, 3);
}

}  // namespace
}  // namespace tarvance
