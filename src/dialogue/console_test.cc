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

}  // namespace
}  // namespace tarvance
