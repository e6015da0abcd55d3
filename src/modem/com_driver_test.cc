#include "modem/com_driver.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "host/event_loop.h"
#include "pc/keyboard.h"
#include "pc/pic8259.h"
#include "pc/uart8250.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::trimmed;
using testing::SimPc;
using testing::SimPcOptions;

constexpr uint16_t kCom1 = 0x3F8;

const Uart8250State& com1(SimPc& sim) { return sim.pc->serial.uart(1)->state(); }

// The UART as the host left it before the door started.
struct FoundState {
  uint8_t ier, mcr, pic_mask;
};

TEST(ComInstall, ErrorsLeaveTheDriverNotInstalled) {
  SimPc sim;
  sim.attach_modem();
  uint16_t errors[4] = {};
  bool installed_after[4] = {};
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    com_install(v, 0, errors[0]);
    installed_after[0] = v.com.installed;
    com_install(v, 5, errors[1]);
    installed_after[1] = v.com.installed;
    com_install(v, 2, errors[2]);  // nothing answers at 2F8h
    installed_after[2] = v.com.installed;
    uint16_t first = 99;
    com_install(v, 1, first);
    EXPECT_EQ(first, 0);
    com_install(v, 3, errors[3]);
    installed_after[3] = v.com.installed;
    EXPECT_EQ(v.com.data_reg, kCom1);  // the first installation is still in force
  });
  EXPECT_EQ(errors[0], kComBadPort);
  EXPECT_EQ(errors[1], kComBadPort);
  EXPECT_EQ(errors[2], kComNoHardware);
  EXPECT_EQ(errors[3], kComAlreadyInstalled);
  EXPECT_FALSE(installed_after[0] || installed_after[1] || installed_after[2]);
  EXPECT_TRUE(installed_after[3]);
}

TEST(OpenModemPort, ReportsInstallErrorsOnTheLocalScreenOnly) {
  struct Case {
    uint8_t port;
    bool install_first;
    const char* message;
    const char* host_reason = nullptr;  // the line for the host's log alone, if any
  };
  const Case cases[] = {
      {0, false, "Invalid port number: 0"},
      {7, false, "Invalid port number: 7"},
      // No line is named for COM2: the host's log learns which variable to set.
      {2, false, "No hardware for port 2",
       "COM2: no line: set TARVANCE_COM2 to the modem's line (a device path, "
       "rfc2217://HOST:PORT or ip232://HOST:PORT)"},
      {1, true, "Driver already installed"},
  };
  for (const Case& c : cases) {
    SimPc sim;
    HayesModem& modem = sim.attach_modem();
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      if (c.install_first) {
        uint16_t e;
        com_install(v, 1, e);
      }
      v.pc.console.clear_window();
      open_modem_port(v, c.port, 2400);
      v.pc.sleep_ms(100);
    });
    SCOPED_TRACE(c.message);
    EXPECT_EQ(trimmed(sim.row(1)), c.message);
    EXPECT_EQ(trimmed(sim.row(2)), "");
    std::vector<std::string> reports{c.message};
    if (c.host_reason) reports.emplace_back(c.host_reason);
    EXPECT_EQ(sim.reports, reports);
    EXPECT_EQ(modem.transcript().to_modem(), "");
  }
}

// The screen names the port; the host's log also learns why the host could not open its line.
TEST(OpenModemPort, ALineThatCannotBeOpenedIsReportedWithTheHostsReason) {
  SimPcOptions options;
  options.com_lines[1] = "/nonexistent/ttyS1";
  SimPc sim(options);
  run_in_visit(sim, Settings{}, [&](Visit& v) { open_modem_port(v, 2, 2400); });
  EXPECT_EQ(trimmed(sim.row(1)), "No hardware for port 2");
  ASSERT_EQ(sim.reports.size(), 2u);
  EXPECT_EQ(sim.reports[0], "No hardware for port 2");
  EXPECT_EQ(sim.reports[1].rfind("COM2 (/nonexistent/ttyS1): ", 0), 0u) << sim.reports[1];
  EXPECT_GT(sim.reports[1].size(), std::string("COM2 (/nonexistent/ttyS1): ").size());
}

TEST(ComInstall, ProgramsThePortAndDeinstallRestoresWhatItFound) {
  const FoundState found[] = {
      {0x00, 0x01, 0xB8},  // DTR on, IRQ 4 masked, interrupts off
      {0x05, 0x08, 0xA8},  // DTR off, OUT2 on, IRQ 4 unmasked, two interrupts enabled
  };
  for (const FoundState& f : found) {
    SimPc sim;
    HayesModem& modem = sim.attach_modem();
    bool previous_ran = false;
    sim.pc->vectors.set(0x0C, [&] { previous_ran = true; });
    sim.pc->ports.out(kCom1 + 1, f.ier);
    sim.pc->ports.out(kCom1 + 4, f.mcr);
    sim.pc->ports.out(pic::kMaskPort, f.pic_mask);
    Uart8250State during{};
    uint8_t mask_during = 0;
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      uint16_t e;
      com_install(v, 1, e);
      ASSERT_EQ(e, 0);
      during = com1(sim);
      mask_during = v.pc.pic.mask();
      v.pc.ports.out(pic::kMaskPort, v.pc.pic.mask() | 0x02);  // someone else's bit moves
    });
    SCOPED_TRACE(f.mcr);
    EXPECT_EQ(during.lcr, 0x03);
    EXPECT_EQ(during.mcr, (f.mcr & 0x01) | 0x0A);
    EXPECT_EQ(during.ier, 0x09);
    EXPECT_EQ(mask_during & 0x10, 0);
    // The exit handler removed the driver.
    const Uart8250State& after = com1(sim);
    EXPECT_EQ(after.ier, f.ier);
    EXPECT_EQ(after.mcr, f.mcr);
    EXPECT_EQ(sim.pc->pic.mask(), f.pic_mask | 0x02);
    sim.pc->vectors.raise(0x0C);
    EXPECT_TRUE(previous_ran);
    // DTR went back to what the host left; it never dropped while it was on.
    bool dtr_found = f.mcr & 0x01;
    EXPECT_EQ(modem.dtr(), dtr_found);
    if (dtr_found) {
      EXPECT_TRUE(modem.transcript().changes(LineSignal::kDtr).empty());
    }
  }
}

TEST(ComInstall, IerThatDoesNotReadBackZeroMeansNoUart) {
  SimPc sim;  // no line anywhere: every port reads FFh
  uint16_t e = 0;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    com_install(v, 1, e);
    EXPECT_FALSE(v.com.installed);
    EXPECT_EQ(v.pc.pic.mask(), pic::kBootMask);  // nothing else changed
    EXPECT_FALSE(v.pc.vectors.get(0x0C));
  });
  EXPECT_EQ(e, kComNoHardware);
}

TEST(ComSetSpeed, Divisors) {
  struct Case {
    int32_t speed;
    uint16_t divisor;
  };
  const Case cases[] = {{0, 57600},   {1, 57600},  {2, 57600},   {300, 384},   {2400, 48},
                        {9600, 12},   {19200, 6},  {38400, 3},   {57600, 2},   {65535, 1},
                        {115200, 1},  {230400, 1}, {-5, 57600}};
  for (const Case& c : cases) {
    SimPc sim;
    sim.attach_modem();
    run_in_visit(sim, Settings{}, [&](Visit& v) { open_modem_port(v, 1, c.speed); });
    Uart8250* u = sim.pc->serial.uart(1);
    EXPECT_EQ(u->divisor(), c.divisor) << "speed " << c.speed;
    EXPECT_EQ(u->state().lcr, 0x03) << "speed " << c.speed;
  }
}

// A visit with the driver installed on COM1 at 2400 bit/s, the caller on line.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : modem(sim.attach_modem()) {}

  void run(const std::function<void(Visit&)>& body, SimPcOptions = {}) {
    result = run_in_visit(sim, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      body(v);
    });
  }
  int64_t char_us(int64_t n = 1) { return sim.pc->serial.uart(1)->characters_us(n); }

  SimPc sim;
  HayesModem& modem;
  testing::VisitResult result{};
};

std::string bytes_1_to(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += static_cast<char>(i);
  return s;
}

TEST_F(DriverTest, The129thByteIsDroppedAndTheRestReadInOrder) {
  std::string got;
  run([&](Visit& v) {
    modem.emit(bytes_1_to(129));
    v.pc.sleep_ms(1000);  // 129 characters take 538 ms at 2400 bit/s
    EXPECT_EQ(v.com.rx_count, 128);
    while (v.com.rx_count > 0) got += static_cast<char>(com_read_byte(v));
    EXPECT_EQ(com_read_byte(v), 0);
  });
  EXPECT_EQ(got, bytes_1_to(128));
}

TEST_F(DriverTest, ReceiveRingWrapsFrom128To1) {
  std::string got;
  run([&](Visit& v) {
    modem.emit(std::string(100, 'x'));
    v.pc.sleep_ms(500);
    for (int i = 0; i < 100; ++i) com_read_byte(v);
    EXPECT_EQ(v.com.rx_read, 101);
    modem.emit(bytes_1_to(120));  // slots 101 to 128, then 1 to 92
    v.pc.sleep_ms(600);
    EXPECT_EQ(v.com.rx_write, 93);
    EXPECT_EQ(v.com.rx_count, 120);
    while (v.com.rx_count > 0) got += static_cast<char>(com_read_byte(v));
    EXPECT_EQ(v.com.rx_read, 93);
  });
  EXPECT_EQ(got, bytes_1_to(120));
}

TEST_F(DriverTest, CtsLowHoldsThe17thByteUntilCtsRises) {
  int64_t rise_us = 0, done_us = 0;
  run([&](Visit& v) {
    modem.hold_cts(true);
    v.pc.sleep_ms(10);
    for (int i = 1; i <= 16; ++i) com_put_char(v, static_cast<uint8_t>('a' + i - 1));
    EXPECT_EQ(v.com.tx_count, 16);
    EXPECT_EQ(com1(sim).ier & 0x02, 0);  // queued with CTS low: no transmit interrupt
    v.pc.sleep_ms(2000);
    EXPECT_EQ(v.com.tx_count, 16);
    rise_us = sim.clock.now_us() + 3000000;
    v.pc.loop.add_timer(rise_us, [&] { modem.hold_cts(false); });
    com_put_char(v, 'q');  // waits for room
    done_us = sim.clock.now_us();
    while (!com_tx_empty(v)) v.pc.idle();
    v.pc.sleep_ms(100);
  });
  const LineTranscript& t = modem.transcript();
  EXPECT_EQ(t.to_modem(), "abcdefghijklmnopq");
  // Nothing went while CTS was low; the rise let the first byte go at once and freed a slot.
  EXPECT_EQ(t.sent_at_us("a"), rise_us);
  EXPECT_EQ(done_us, rise_us);
  // One byte per transmit interrupt, paced at one character time.
  EXPECT_EQ(t.sent_at_us("q"), rise_us + char_us(16));
}

TEST_F(DriverTest, CtsDroppingMidTextStopsAndResumesInOrder) {
  run([&](Visit& v) {
    com_send_string(v, "0123456789");
    v.pc.loop.add_timer(sim.clock.now_us() + char_us(3) + 10, [&] { modem.hold_cts(true); });
    v.pc.loop.add_timer(sim.clock.now_us() + 500000, [&] { modem.hold_cts(false); });
    v.pc.sleep_ms(400);
    EXPECT_EQ(modem.transcript().to_modem(), "0123");  // the character on the wire finishes
    while (!com_tx_empty(v)) v.pc.idle();
    v.pc.sleep_ms(100);
  });
  EXPECT_EQ(modem.transcript().to_modem(), "0123456789");
}

// A line that takes nothing though CTS lets it (a server that stopped reading): the door
// ends as with a line lost once no byte has left for more than 30 seconds.
class LineThatTakesNothing : public SimLine {
 public:
  using SimLine::SimLine;
  bool ready_to_send() override { return false; }
};

TEST(ComPutChar, ALineThatTakesNothingForMoreThan30SecondsEndsTheVisit) {
  const std::string stuck_line =
      "No byte left for more than 30 seconds: the line is lost.  Program halted.";
  SimPc sim;
  sim.pc->serial.attach(1, std::make_unique<LineThatTakesNothing>(sim.pc->loop,
                                                                  HayesModemOptions{}));
  sim.press_at(600000, 0, scan::kAltX);  // a door that waits for ever is ended here
  bool returned = false;
  int64_t from_us = 0;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    from_us = sim.clock.now_us();
    com_send_string(v, Text(std::string(20, 'x')));
    com_wait_tx_empty(v);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LE(sim.clock.now_us() - from_us, 32000000);
  EXPECT_EQ(trimmed(sim.row(1)), stuck_line);
  EXPECT_EQ(sim.reports, std::vector<std::string>{stuck_line});
}

// A CTS that never rises again: the visit ends as a lost line once it has held a byte back for
// more than 30 whole seconds, whether the byte waits for room or for the ring to empty, and
// however long CTS held bytes back before it last rose.
TEST(ComPutChar, ACtsStuckLowForMoreThan30SecondsEndsTheVisit) {
  const std::string cts_line =
      "CTS held low for more than 30 seconds: the line is lost.  Program halted.";
  struct Case {
    const char* what;
    int bytes;
    int64_t held_before_us;  // an earlier hold that CTS rose from
  };
  const Case cases[] = {
      {"waiting for room", 20, 0},
      {"waiting for the ring to empty", 3, 0},
      {"after an earlier hold of 25 s", 20, 25000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPc sim;
    HayesModem& modem = sim.attach_modem();
    sim.press_at(600000, 0, scan::kAltX);  // a door that waits for ever is ended here
    bool returned = false;
    int64_t held_from_us = 0;
    auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      v.pc.sleep_ms(10);
      modem.hold_cts(true);
      held_from_us = sim.clock.now_us() + c.held_before_us;
      if (c.held_before_us > 0) {
        // CTS rises for two characters, then falls for good.
        v.pc.loop.add_timer(held_from_us - 9000, [&] { modem.hold_cts(false); });
        v.pc.loop.add_timer(held_from_us, [&] { modem.hold_cts(true); });
      }
      com_send_string(v, Text(std::string(c.bytes, 'x')));
      com_wait_tx_empty(v);
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.exit_code, 0);
    // More than 30 whole seconds: 565 ticks (31.04 s) from the tick the wait began in, seen
    // within one 50 ms round.
    int64_t limit_us = 565 * 86400000000LL / kTicksPerDay;
    EXPECT_GE(sim.clock.now_us() - held_from_us, limit_us - 55000);
    EXPECT_LE(sim.clock.now_us() - held_from_us, limit_us + 50000);
    EXPECT_EQ(trimmed(sim.row(1)), cts_line);
    EXPECT_EQ(sim.reports, std::vector<std::string>{cts_line});
    EXPECT_EQ(com1(sim).ier, 0x00);  // the exit handler removed the driver
    EXPECT_TRUE(modem.dtr());
  }
}

// A line side whose modem lines the test sets: a server in front of a device, which may read
// the lines on until its first report.
class ReportingLine : public SerialLine {
 public:
  ReportingLine(EventLoop& loop, bool reported, const ModemLines& lines)
      : loop_(loop), reported_(reported), lines_(lines) {}
  /// The far end reports `lines` `at_us` from the start (its first report makes it reported).
  void report_at(int64_t at_us, const ModemLines& lines, bool is_report = true) {
    loop_.add_timer(at_us, [this, lines, is_report] {
      lines_ = lines;
      reported_ = reported_ || is_report;
      notify();
    });
  }
  bool receive(uint8_t&) override { return false; }
  void send(uint8_t byte) override { sent += static_cast<char>(byte); }
  void set_dtr(bool) override {}
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return lines_; }
  bool modem_lines_by_message() const override { return true; }
  bool modem_lines_reported() const override { return reported_; }

  std::string sent;

 private:
  EventLoop& loop_;
  bool reported_;
  ModemLines lines_;
};

// CTS holds bytes back, and DCD tells of a lost carrier, only on a line that has shown its
// modem lines: a server that reports every line low (a device without them) holds nothing
// back and loses no carrier, whatever it read before its first report.
TEST(ComDriver, ModemLinesCountOnlyOnceTheLineHasShownThem) {
  const ModemLines all_low{false, false, false, false};
  const ModemLines all_on{true, true, true, false};
  const ModemLines gone{false, true, false, false};  // a connection that closed
  struct Case {
    const char* what;
    bool reported_at_open;
    ModemLines at_open;
    std::vector<std::pair<ModemLines, bool>> then;  // 10 ms apart: the lines, and whether a report
    bool carrier_lost;
  };
  const Case cases[] = {
      {"every line low from the start", true, all_low, {}, false},
      {"read on, then reported all low", false, all_on, {{all_low, true}}, false},
      {"reported on, then DCD low",
       false,
       all_on,
       {{all_on, true}, {ModemLines{false, true, true, false}, true}},
       true},
      {"read on, never reported, then the connection goes", false, all_on, {{gone, false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPc sim;
    sim.press_at(600000, 0, scan::kAltX);  // a door that waits for ever is ended here
    auto line = std::make_unique<ReportingLine>(sim.pc->loop, c.reported_at_open, c.at_open);
    ReportingLine& l = *line;
    sim.pc->serial.attach(1, std::move(line));
    bool lost = false, returned = false;
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      open_modem_port(v, 1, 2400);
      for (size_t i = 0; i < c.then.size(); ++i) {
        l.report_at(sim.clock.now_us() + 10000 * (i + 1), c.then[i].first, c.then[i].second);
      }
      v.pc.sleep_ms(100);
      com_send_string(v, Text(std::string(40, 'x')));
      com_wait_tx_empty(v);
      lost = com_carrier_lost(v);
      returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(l.sent, std::string(40, 'x'));
    EXPECT_EQ(lost, c.carrier_lost);
  }
}

TEST(ComPutChar, AltXEndsTheProgramWhileCtsIsLow) {
  SimPc sim;
  HayesModem& modem = sim.attach_modem();
  modem.hold_cts(true);
  sim.press_at(5000, 0, scan::kAltX);
  bool returned = false;
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    com_send_string(v, Text(std::string(20, 'x')));  // the 17th waits for ever
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.elapsed_ms, 5000);
  EXPECT_EQ(com1(sim).ier, 0x00);  // the exit handler removed the driver
  EXPECT_TRUE(modem.dtr());
}

TEST(ComPutChar, SigtermEndsTheProgramWhileModemSendWaits) {
  SimPcOptions o;
  o.catch_signals = true;
  SimPc sim(o);
  HayesModem& modem = sim.attach_modem();
  modem.hold_cts(true);
  sim.pc->loop.add_timer(7000000, [] { raise(SIGTERM); });
  auto r = run_in_visit(sim, Settings{}, [&](Visit& v) {
    open_modem_port(v, 1, 2400);
    com_send_string(v, "abc");  // room in the ring, but it never drains
    while (!com_tx_empty(v)) v.pc.idle();
  });
  EXPECT_EQ(r.exit_code, 128 + SIGTERM);
  EXPECT_EQ(com1(sim).ier, 0x00);
}

TEST_F(DriverTest, DtrAndCarrier) {
  std::vector<bool> carrier;
  run([&](Visit& v) {
    carrier.push_back(com_carrier(v));
    com_dtr_off(v);
    v.pc.sleep_ms(10);
    carrier.push_back(com_carrier(v));  // the modem (&D2) hung up
    com_dtr_on(v);
    v.pc.sleep_ms(10);
    carrier.push_back(com_carrier(v));
  });
  EXPECT_EQ(carrier, (std::vector<bool>{true, false, false}));
  auto dtr = modem.transcript().changes(LineSignal::kDtr);
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_FALSE(dtr[0].second);
  EXPECT_TRUE(dtr[1].second);
}

TEST(ComDriver, NotInstalledDoesNothingHarmful) {
  SimPc sim;
  run_in_visit(sim, Settings{}, [&](Visit& v) {
    com_put_char(v, 'x');
    com_dtr_off(v);
    com_set_speed(v, 9600);
    EXPECT_FALSE(com_carrier(v));
    EXPECT_EQ(com_read_byte(v), 0);
    EXPECT_TRUE(com_tx_has_room(v));
    EXPECT_TRUE(com_tx_empty(v));
    com_deinstall(v);
  });
}

}  // namespace
}  // namespace tarvance
