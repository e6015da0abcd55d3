#include "modem/modem_commands.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "modem/com_driver.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

// Microseconds in a millisecond: the simulated clock counts microseconds, while the waits under
// test are given in milliseconds.
constexpr int64_t kMs = 1000;

// The door's port at 2400 bit/s with the caller on line; `dtr` is how the modem treats a DTR
// drop.
class ModemCommands : public ::testing::Test {
 protected:
  // Replaces the PC and the modem pointer together, so a test may call this again for a fresh
  // machine. It must come before run, c and t, which use both unchecked.
  void attach(DtrPolicy dtr, SimPcOptions options = {}, bool online = true) {
    sim = std::make_unique<SimPc>(std::move(options));
    HayesModemOptions o;
    o.dtr_policy = dtr;
    o.online_at_start = online;
    modem = &sim->attach_modem(o);
  }
  testing::VisitResult run(const std::function<void(Visit&)>& body, Settings s = {}) {
    return run_in_visit(*sim, s, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      body(v);
    });
  }
  /// `n` character times on the wire.
  int64_t c(int64_t n = 1) { return sim->pc->serial.uart(1)->characters_us(n); }
  const LineTranscript& t() { return modem->transcript(); }

  std::unique_ptr<SimPc> sim;
  HayesModem* modem = nullptr;
};

TEST_F(ModemCommands, HangUpWithCarrierEscapesAndSendsAth0) {
  attach(DtrPolicy::kIgnore);  // the modem keeps the line when DTR drops
  int64_t t0 = 0, end = 0;
  // Starts at a value other than the expected 0, as rx_count does below, so a body that never got
  // this far cannot pass.
  uint8_t after = 0xFF;
  int rx_count = -1;
  run([&](Visit& v) {
    v.pc.sleep_ms(1000);
    t0 = sim->clock.now_us();
    hang_up(v);
    end = sim->clock.now_us();
    rx_count = v.com.rx_count;
    after = com_read_byte(v);
  });
  EXPECT_EQ(t().to_modem(), "\x01\x01\x01" "ATH0\r\n") << t().dump();
  int64_t escape = t0 + 270 * kMs;
  // Sending n characters takes n - 1 character times: the three Ctrl-A count as two, and ATH0 with
  // CR and LF, six characters, as five.
  int64_t ath0 = escape + c(2) + 1100 * kMs;
  int64_t dtr_on = ath0 + c(5) + 1100 * kMs;
  EXPECT_EQ(t().sent_at_us("\x01\x01\x01"), escape);
  EXPECT_EQ(t().sent_at_us("ATH0"), ath0);
  auto dtr = t().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_EQ(dtr[0], std::make_pair(t0, false));
  EXPECT_EQ(dtr[1], std::make_pair(dtr_on, true));
  EXPECT_EQ(end, dtr_on + 270 * kMs);
  // The modem went on hook, and its answers ("OK" twice, the echo) never reach the loop.
  EXPECT_FALSE(modem->carrier());
  // The answer did cross the wire, so the empty ring checked next is the work of the flushes that
  // end hang_up, not of a silent modem.
  EXPECT_NE(t().bytes(LineSignal::kFromModem, t0).find("OK"), std::string::npos);
  EXPECT_EQ(rx_count, 0);
  EXPECT_EQ(after, 0);
}

TEST_F(ModemCommands, HangUpWithoutCarrierSendsNothingAndTakes540Ms) {
  attach(DtrPolicy::kHangUp);
  int64_t t0 = 0, end = 0;
  int rx_count = -1;
  run([&](Visit& v) {
    v.pc.sleep_ms(1000);
    t0 = sim->clock.now_us();
    hang_up(v);
    end = sim->clock.now_us();
    rx_count = v.com.rx_count;
  });
  EXPECT_EQ(t().to_modem(), "");
  // Carrier is gone when hang_up tests it after the first wait, so the escape and both 1100 ms
  // waits are skipped: 270 + 270 = 540.
  EXPECT_EQ(end - t0, 540 * kMs);
  auto dtr = t().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_EQ(dtr[0], std::make_pair(t0, false));
  EXPECT_EQ(dtr[1], std::make_pair(t0 + 270 * kMs, true));
  EXPECT_NE(t().from_modem().find("NO CARRIER"), std::string::npos);  // discarded by the flush
  EXPECT_EQ(rx_count, 0);
}

TEST_F(ModemCommands, HangUpInDryRunKeepsTheDtrDropAndTheWaits) {
  attach(DtrPolicy::kIgnore);
  Settings dry;
  dry.dry_run = true;
  int64_t took = 0;
  run(
      [&](Visit& v) {
        int64_t t0 = sim->clock.now_us();
        hang_up(v);
        took = sim->clock.now_us() - t0;
      },
      dry);
  EXPECT_EQ(t().to_modem(), "");
  EXPECT_EQ(t().changes(LineSignal::kDtr).size(), 2u);
  // The modem ignores DTR, so hang_up takes the carrier branch, but no character times are added
  // because nothing is sent: 2740 ms in all.
  EXPECT_EQ(took, (270 + 1100 + 1100 + 270) * kMs);
}

TEST_F(ModemCommands, DialSendsAtdtWithTheFirst20CharactersAndWaits) {
  // The modem starts off line, where it reads ATDT as a command; on line it would take the same
  // bytes as data.
  attach(DtrPolicy::kHangUp, {}, false);
  int64_t t0 = 0, took = 0;
  run([&](Visit& v) {
    v.pc.sleep_ms(100);
    t0 = sim->clock.now_us();
    dial(v, "1234567890123456789012345");
    took = sim->clock.now_us() - t0;
  });
  EXPECT_EQ(t().to_modem(), "ATDT12345678901234567890\r\n");
  EXPECT_EQ(t().sent_at_us("ATDT"), t0 + 500 * kMs);
  // ATDT, 20 digits, CR and LF make 26 characters, hence 25 character times between the two waits.
  EXPECT_EQ(took, 500 * kMs + c(25) + 3000 * kMs);
  ASSERT_EQ(modem->dialled().size(), 1u);
  EXPECT_EQ(modem->dialled()[0], "12345678901234567890");
  EXPECT_EQ(modem->state(), HayesModem::State::kDialing);  // the LF did not abort the dial
}

TEST_F(ModemCommands, DialInDryRunSendsNothing) {
  attach(DtrPolicy::kHangUp);
  Settings dry;
  dry.dry_run = true;
  auto r = run([&](Visit& v) { dial(v, "555-0123"); }, dry);
  EXPECT_EQ(t().to_modem(), "");
  EXPECT_EQ(r.elapsed_ms, 3500);
}

TEST(DialNumberIsSafe, OnlyDialCharacters) {
  struct Case {
    const char* number;
    bool safe;
  };
  // The empty number passes because the loop finds nothing to refuse. A CR would end the dial
  // command and let ATZ follow as a command of its own.
  const Case cases[] = {
      {"555-0123", true},      {"(415) 555-0123", true}, {"4155550123", true},
      {"", true},              {"555-0123;", false},     {"555,,0123", false},
      {"555-0123W9", false},   {"9!555", false},         {"555@", false},
      {"555&D0", false},       {"555+", false},          {"*70 555", false},
      {"555\r\nATZ", false},   {"\x01\x01\x01", false},  {"555#", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dial_number_is_safe(c.number), c.safe) << c.number;
}

TEST_F(ModemCommands, AnUnsafeNumberIsNotDialledAndEndsTheVisit) {
  // dial checks the number after cutting it to 20 characters, so the refused character must stand
  // among the first 20 to count here.
  for (const char* number : {"555-0123;ATH1", "555,0123", "1-800-FLOWERS", "555-0123!"}) {
    attach(DtrPolicy::kHangUp);
    bool returned = false;
    auto r = run([&](Visit& v) {
      v.pc.console.clear_window();
      dial(v, number);
      returned = true;
    });
    SCOPED_TRACE(number);
    // dial has no return after its check and relies on terminate_visit not coming back; otherwise
    // the refused number would be sent.
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.elapsed_ms, 1500);  // reason 34: the common ending alone
    EXPECT_EQ(t().to_modem(), "");
    EXPECT_TRUE(modem->dialled().empty());
    EXPECT_EQ(sim->row(1).find_first_not_of(' '), std::string::npos);
  }
}

// The first microsecond of local time at which the BIOS count reads `tick`.
int64_t us_of_tick(int64_t tick) {
  // Rounds up: rounding down could give a moment just before the tick, when the count still reads
  // one less.
  return (tick * 86400LL * 1000000 + kTicksPerDay - 1) / kTicksPerDay;
}

TEST_F(ModemCommands, DialWhenDueDialsOnlyAfter201Ticks) {
  SimPcOptions o;
  // Starting on the first microsecond of tick 5000 lets the advances below land exactly on the
  // first microsecond of 5200 and 5201.
  int64_t us = us_of_tick(5000);
  o.start = LocalTime{1992, 3, 7, static_cast<int>(us / 3600000000LL),
                      static_cast<int>(us / 60000000 % 60), static_cast<int>(us / 1000000 % 60),
                      static_cast<int>(us % 1000000)};
  attach(DtrPolicy::kHangUp, o, false);
  run([&](Visit& v) {
    v.state.dial_number = "555-0123";
    start_timer(v, v.state.redial_timer);
    ASSERT_EQ(v.state.redial_timer, 5000u);
    // At about 18.2 ticks a second, 200 ticks are 10.99 s, which is 10 whole seconds and not yet
    // more than 10; 201 ticks are 11.04 s and count as 11.
    sim->clock.advance_us(us_of_tick(5200) - us_of_tick(5000));
    int64_t t0 = sim->clock.now_us();
    dial_when_due(v);
    EXPECT_EQ(sim->clock.now_us(), t0);
    EXPECT_TRUE(v.state.redial_pending);
    sim->clock.advance_us(us_of_tick(5201) - us_of_tick(5200));
    t0 = sim->clock.now_us();
    dial_when_due(v);
    EXPECT_FALSE(v.state.redial_pending);
    // The 14 characters of the command take 13 character times, and dial_when_due adds its own 350
    // ms before it clears redial_pending.
    EXPECT_EQ(sim->clock.now_us() - t0, 500 * kMs + c(13) + 3000 * kMs + 350 * kMs);
  });
  EXPECT_EQ(t().to_modem(), "ATDT555-0123\r\n");
  EXPECT_EQ(modem->dialled(), std::vector<std::string>{"555-0123"});
}

}  // namespace
}  // namespace tarvance
