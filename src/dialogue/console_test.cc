#include "dialogue/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "modem/com_driver.h"
#include "pc/keyboard.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;
using testing::SimPcOptions;

// The first microsecond of local time at which the BIOS count reads `tick`.
int64_t us_of_tick(int64_t tick) {
  return (tick * 86400LL * 1000000 + kTicksPerDay - 1) / kTicksPerDay;
}

TEST(Timer, ElapsedTicksAcrossMidnight) {
  struct Case {
    uint32_t timer, now, elapsed;
  };
  const Case cases[] = {
      {100, 300, 200},
      {kTicksPerDay - 40, 150, 190},
      {kTicksPerDay - 1, 0, 1},
      {5, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elapsed_ticks(c.timer, c.now), c.elapsed);
}

// A visit whose clock starts on a given tick of the day, so timers can be read at exact ticks.
class TimerAtTick : public ::testing::Test {
 protected:
  static SimPcOptions starting_at_tick(int64_t tick) {
    SimPcOptions o;
    int64_t us = us_of_tick(tick);
    o.start = LocalTime{1999,
                        12,
                        31,
                        static_cast<int>(us / 3600000000LL),
                        static_cast<int>(us / 60000000 % 60),
                        static_cast<int>(us / 1000000 % 60),
                        static_cast<int>(us % 1000000)};
    return o;
  }
};

TEST_F(TimerAtTick, LimitOfTenExpiresAt201Ticks) {
  SimPc sim(starting_at_tick(1000));
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    Timer t;
    start_timer(v, t);
    EXPECT_EQ(t, 1000u);
    sim.clock.advance_us(us_of_tick(1200) - us_of_tick(1000));
    EXPECT_EQ(v.pc.ticks(), 1200u);
    EXPECT_FALSE(timer_expired(v, t, 10));
    sim.clock.advance_us(us_of_tick(1201) - us_of_tick(1200));
    EXPECT_EQ(v.pc.ticks(), 1201u);
    EXPECT_TRUE(timer_expired(v, t, 10));
  });
}

TEST_F(TimerAtTick, TimerStartedBeforeMidnight) {
  SimPc sim(starting_at_tick(kTicksPerDay - 40));
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    Timer t;
    start_timer(v, t);
    EXPECT_EQ(t, kTicksPerDay - 40);
    // Forward to tick 150 of the next day.
    sim.clock.advance_us(24LL * 3600 * 1000000 - us_of_tick(kTicksPerDay - 40) + us_of_tick(150));
    EXPECT_EQ(v.pc.ticks(), 150u);
    EXPECT_FALSE(timer_expired(v, t, 10));
    EXPECT_TRUE(timer_expired(v, t, 9));
  });
}

TEST(DelayMs, WaitsExactlyOnTheMonotonicClock) {
  SimPc sim;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    int64_t t0 = sim.clock.now_us();
    delay_ms(v, 0);
    EXPECT_EQ(sim.clock.now_us(), t0);
    delay_ms(v, 1500);
    EXPECT_EQ(sim.clock.now_us() - t0, 1500000);
  });
  EXPECT_EQ(r.exit_code, 0);
}

TEST(GetKey, LocalKeysUpperCasedAndExtendedKeysGiveZero) {
  SimPc sim;
  std::vector<uint8_t> keys;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    EXPECT_EQ(get_key(v), 0);  // nothing waiting
    v.pc.keyboard.press('a', 30);
    v.pc.keyboard.press(0, scan::kF1);
    v.pc.keyboard.press('7', 8);
    v.pc.keyboard.press(0x84, 0);
    for (int i = 0; i < 4; ++i)
      keys.push_back(get_key(v));
  });
  EXPECT_EQ(keys, (std::vector<uint8_t>{'A', 0, '7', 0x84}));
}

TEST(GetKey, EachCallWaits50Ms) {
  SimPc sim;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    for (int i = 0; i < 20; ++i)
      get_key(v);
  });
  EXPECT_EQ(r.elapsed_ms, 1000);
}

TEST(GetKey, AltXEndsTheProgramThroughTheExitHandler) {
  SimPc sim;
  int previous_ran = 0;
  sim.pc->dos.exit_proc = [&] { ++previous_ran; };
  bool after = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    v.pc.keyboard.press_alt_x();
    get_key(v);
    after = true;
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(previous_ran, 1);
}

// The caller's bytes through the modem and the serial driver.
TEST(GetKey, SerialBytesUpperCasedAndALocalKeyWins) {
  SimPc sim;
  HayesModem& modem = sim.attach_modem();
  std::vector<uint8_t> keys;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    modem.emit("a\x84z");
    v.pc.sleep_ms(100);
    v.pc.keyboard.press('b', 48);
    for (int i = 0; i < 5; ++i)
      keys.push_back(get_key(v));
  });
  EXPECT_EQ(keys, (std::vector<uint8_t>{'B', 'A', 0x84, 'Z', 0}));
}

// A terminal sends ESC [ A for an arrow key and ESC O P for F1: each is one key, ESC, and none
// of its letters, however its bytes are spread over the reads.
TEST(GetKey, AnEscapeSequenceFromTheCallerIsOneEscKey) {
  struct Case {
    const char* what;
    std::vector<std::string> bursts;  // each 500 ms after the last
    std::vector<uint8_t> keys;
  };
  const Case cases[] = {
      {"arrow up", {"\x1b[Ax"}, {kEsc, 'X'}},
      {"F1", {"\x1bOPy"}, {kEsc, 'Y'}},
      {"ctrl and arrow right", {"\x1b[1;5Cz"}, {kEsc, 'Z'}},
      {"a lone ESC", {"\x1bq"}, {kEsc, 'Q'}},
      {"two sequences", {"\x1b[B\x1b[D"}, {kEsc, kEsc}},
      {"split over reads", {"\x1b", "[", "Ak"}, {kEsc, 'K'}},
  };
  for (const Case& c : cases) {
    SimPc sim;
    HayesModem& modem = sim.attach_modem();
    std::vector<uint8_t> keys;
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      for (const std::string& burst : c.bursts) {
        modem.emit(burst);
        v.pc.sleep_ms(500);
        for (uint8_t k; (k = get_key(v)) != 0;) keys.push_back(k);
      }
    });
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

// With its carrier gone the modem is in command state: a text for the caller would be taken
// as commands. The local copy is still shown, and the door's own commands still go.
TEST(ConsoleWrite, TextsForTheCallerSkipAModemThatHasLostTheCarrier) {
  SimPc sim;
  HayesModem& modem = sim.attach_modem();
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    console_write_line(v, "Before");
    modem.remote_hang_up();
    v.pc.sleep_ms(100);
    console_write_line(v, "Program Terminated by Caller.");
    console_write_outside(v, "JOHN SMITH");
    modem_send(v, "ATZ\r\n");
    v.pc.sleep_ms(100);
  });
  EXPECT_EQ(modem.transcript().to_modem(), "Before\r\nATZ\r\n");
  EXPECT_EQ(sim.row(2).substr(0, 29), "Program Terminated by Caller.");
  EXPECT_EQ(sim.row(3).substr(0, 10), "JOHN SMITH");
}

TEST(ModemSend, ReturnsWhenTheTextIsOnTheWireAndBeepIsNotDryRun) {
  SimPc sim;
  HayesModem& modem = sim.attach_modem();
  Settings dry;
  dry.dry_run = true;
  int64_t sent_ms = 0;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    console_write(v, "Hello");
    sent_ms = sim.now_ms();
  });
  // Five characters at 2400 bit/s: the last has left the ring (it is on the wire) after four
  // character times.
  EXPECT_EQ(sent_ms, 4 * 4166 / 1000);
  run_in_visit(sim, dry, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    console_write(v, "World");
    beep_caller(v);
    v.pc.sleep_ms(100);
  });
  EXPECT_EQ(modem.transcript().to_modem(), "Hello\x07\x07");
  EXPECT_EQ(modem.calls()[0].received, "Hello\x07\x07");
}

TEST(ConsoleWrite, LineOf254CharactersKeepsOnlyTheCr) {
  SimPc sim;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    console_write_line(v, Text(std::string(254, 'x')));
    v.pc.console.write("y");
  });
  // 254 characters fill three rows and 14 columns of the fourth; the CR returns to column 1
  // of that row without a line feed, so "y" overwrites its first cell.
  EXPECT_EQ(sim.row(4).substr(0, 14), "y" + std::string(13, 'x'));
  EXPECT_EQ(sim.row(5).substr(0, 1), " ");
}

TEST(ConsoleWrite, WithoutTheDriverShowsTheTextLocally) {
  SimPc sim;
  Settings dry;
  dry.dry_run = true;
  for (const Settings& s : {Settings{}, dry}) {
    run_in_visit(sim, s, [&](Visit& v) {
      v.pc.console.clear_window();
      console_write(v, "Hello");
      beep_caller(v);  // nothing to send: only the 200 ms pause
    });
    EXPECT_EQ(sim.row(1).substr(0, 5), "Hello");
  }
}

}  // namespace
}  // namespace tarvance
