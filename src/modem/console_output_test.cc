#include "modem/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "modem/com_driver.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;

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
