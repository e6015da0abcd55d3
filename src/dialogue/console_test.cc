#include "dialogue/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "host/clock.h"
#include "modem/com_driver.h"
#include "pc/keyboard.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;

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

// A key read ends on the 50 ms grid of passes from the call's start: the first pass at whose end
// the key waits. Keys pressed at random microseconds, some long after the call began, each
// in a call of its own that may sleep as long as it likes.
TEST(GetKey, AKeyPressedAtARandomMomentIsTakenAtTheEndOfItsPass) {
  SimPc sim;
  std::mt19937_64 random(30);
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    for (int round = 0; round < 40; ++round) {
      const int64_t start = v.pc.loop.now_us();
      // Mostly within a few seconds; some on a pass's very end, or within the first pass.
      int64_t after = static_cast<int64_t>(random() % 8000000);
      if (round % 8 == 1) after = after / 50000 * 50000;
      if (round % 8 == 2) after %= 50000;
      const uint8_t key = static_cast<uint8_t>('a' + round % 26);
      v.pc.loop.add_timer(start + after, [&v, key] { v.pc.keyboard.press(key, 0); });
      EXPECT_EQ(get_key(v, kForever), key - 32) << "round " << round;
      const int64_t passes = std::max<int64_t>(1, (after + 49999) / 50000);
      EXPECT_EQ(v.pc.loop.now_us() - start, passes * 50000)
          << "round " << round << ": pressed " << after << " us after the call began";
    }
  });
}

// Without a key, the call ends at the first pass that reaches the moment the loop gave.
TEST(GetKey, WithoutAKeyTheCallEndsAtThePassThatReachesItsDueMoment) {
  SimPc sim;
  std::mt19937_64 random(31);
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    for (int round = 0; round < 40; ++round) {
      const int64_t start = v.pc.loop.now_us();
      int64_t due_after = static_cast<int64_t>(random() % 70000000);  // up to 70 s
      if (round % 8 == 1) due_after = due_after / 50000 * 50000;
      if (round % 8 == 2) due_after %= 50000;
      if (round % 8 == 3) due_after = -due_after;  // due already
      EXPECT_EQ(get_key(v, start + due_after), 0);
      const int64_t passes = std::max<int64_t>(1, (due_after + 49999) / 50000);
      EXPECT_EQ(v.pc.loop.now_us() - start, passes * 50000) << "due after " << due_after;
    }
  });
}

// The caller's keys, through the modem, the UART and the driver, at random moments: the loop
// that sleeps takes each at the same moment as the loop of single passes does, escape
// sequences and a NUL (read as no key) among them.
TEST(GetKey, TheCallersKeysAreTakenAtThePassesOfSinglePassReads) {
  const std::vector<std::string> bursts = {"a", "b",    "\x1b[A", "cd", std::string(1, '\0'),
                                           "e", "\x1b", "[Bf",    "g",  "h"};
  auto taken = [&](bool sleeping) {
    SimPc sim;
    HayesModem& modem = sim.attach_modem();
    std::mt19937_64 random(32);
    std::vector<std::pair<int64_t, uint8_t>> keys;  // (time, key) of every key that is not 0
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      int64_t at = v.pc.loop.now_us();
      for (const std::string& burst : bursts) {
        at += 20000 + static_cast<int64_t>(random() % 3000000);
        v.pc.loop.add_timer(at, [&modem, burst] { modem.emit(burst); });
      }
      const int64_t end = at + 1000000;
      while (v.pc.loop.now_us() < end) {
        if (uint8_t k = sleeping ? get_key(v, end) : get_key(v))
          keys.emplace_back(v.pc.loop.now_us(), k);
      }
    });
    return keys;
  };
  const auto single = taken(false);
  EXPECT_EQ(single.size(), 10u);  // a, b, ESC, c, d, e, ESC, f, g, h
  EXPECT_EQ(taken(true), single);
}

}  // namespace
}  // namespace tarvance
