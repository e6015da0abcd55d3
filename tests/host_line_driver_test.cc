// The serial driver through the whole virtual PC on the host's own lines, as TARVANCE_COM1
// gives them: a serial device (a pty) and an RFC 2217 server (pyserial's PortManager).

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "line_peers.h"
#include "modem/com_driver.h"
#include "pc/pc.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::kPeerTimeoutUs;
using testing::kPython;
using testing::PortManagerServer;
using testing::Pty;
using testing::python_serial_available;

// As TARVANCE_COM1=/dev/pts/N gives it.
TEST(DriverOverTty, TalksThroughADevice) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  RealClock clock;
  PcConfig config;
  config.catch_signals = false;
  config.com_lines[0] = pty.slave_path;
  Pc pc(clock, config);
  Visit v(pc, Settings{});
  std::string got;
  int code = run_program(pc, [&] {
    open_modem_port(v, 1, 9600);
    ASSERT_TRUE(v.com.installed);
    EXPECT_TRUE(com_carrier(v));  // no modem lines: carrier reads on
    com_send_string(v, "ATDT555-0123\r\n");
    while (!com_tx_empty(v)) pc.idle();
    got = pty.read(14);
    pty.write("\r\nBUSY\r\n");
    int64_t deadline = clock.now_us() + kPeerTimeoutUs;
    while (v.com.rx_count < 8 && clock.now_us() < deadline) pc.idle();
    std::string rx;
    while (v.com.rx_count > 0) rx += static_cast<char>(com_read_byte(v));
    EXPECT_EQ(rx, "\r\nBUSY\r\n");
    com_deinstall(v);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, "ATDT555-0123\r\n");
  termios t = pty.slave_settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

// As TARVANCE_COM1=rfc2217://HOST:PORT gives it.
TEST(DriverOverRfc2217, HandsTheLineBackWithDtrOn) {
  if (!python_serial_available()) {
    GTEST_SKIP() << kPython << " cannot import serial.rfc2217 (Debian package python3-serial)";
  }
  RealClock clock;
  EventLoop loop(clock);
  PortManagerServer server(loop);
  ASSERT_FALSE(server.address.empty()) << "the RFC 2217 server did not start";
  PcConfig config;
  config.catch_signals = false;
  config.com_lines[0] = "rfc2217://" + server.address;
  Pc pc(clock, config);
  server.move_to(pc.loop);
  Visit v(pc, Settings{});
  int code = run_program(pc, [&] {
    open_modem_port(v, 1, 2400);
    ASSERT_TRUE(v.com.installed);
    ASSERT_NE(server.wait_for("client"), "");
    EXPECT_EQ(server.wait_for("baudrate"), "baudrate 2400");
    EXPECT_EQ(server.wait_for("parity"), "parity N");
    EXPECT_TRUE(com_carrier(v));
    com_dtr_off(v);
    com_send_string(v, Text(std::string_view("ATH0\r\n\xFF", 7)));
    while (!com_tx_empty(v)) pc.idle();
    EXPECT_EQ(server.data(7), std::string("ATH0\r\n\xFF"));
    server.command("send 0d0a4f4b0d0a");
    int64_t deadline = clock.now_us() + kPeerTimeoutUs;
    while (v.com.rx_count < 6 && clock.now_us() < deadline) pc.idle();
    EXPECT_EQ(v.com.rx_count, 6);
    server.command("cd 0");
    while (com_carrier(v) && clock.now_us() < deadline) pc.idle();
    EXPECT_FALSE(com_carrier(v));
    com_deinstall(v);
  });
  EXPECT_EQ(code, 0);
  // DTR: on at connect, dropped by the door, and on again when the driver was removed.
  std::vector<std::string> dtr;
  for (std::string l; !(l = server.wait_for("dtr")).empty();) {
    dtr.push_back(l);
    if (dtr.size() == 3) break;
  }
  EXPECT_EQ(dtr, (std::vector<std::string>{"dtr 1", "dtr 0", "dtr 1"}));
  server.move_to(loop);  // the PC goes first
}

}  // namespace
}  // namespace tarvance
