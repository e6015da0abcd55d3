#include "pc/serial_ports.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/socket_stream.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/pic8259.h"
#include "pc/port_bus.h"
#include "sim/sim_line.h"

namespace tarvance {
namespace {

class SerialPortsTest : public ::testing::Test {
 protected:
  SerialPortsTest() : loop(clock), pic(cpu, vectors, bus, loop) {}
  SimClock clock;
  EventLoop loop;
  Cpu cpu;
  InterruptVectors vectors;
  PortBus bus;
  Pic8259 pic;
};

TEST_F(SerialPortsTest, ALineThatCannotBeOpenedLeavesNoUart) {
  SerialPorts ports(loop, bus, pic, {"/nonexistent/ttyS9", "", "nonsense://x", "rfc2217://x"});
  EXPECT_EQ(ports.open_error(1), "");  // not tried before the program touches the port
  for (uint16_t offset = 0; offset < 8; ++offset) {
    EXPECT_EQ(bus.in(static_cast<uint16_t>(0x3F8 + offset)), 0xFF);
  }
  bus.out(0x3F9, 0);
  EXPECT_EQ(bus.in(0x3F9), 0xFF);
  EXPECT_NE(ports.open_error(1).find("/nonexistent/ttyS9"), std::string::npos);
  EXPECT_EQ(ports.uart(2), nullptr);
  // No line named: no UART, and the reason names the variable to set.
  EXPECT_EQ(ports.open_error(2),
            "no line: set TARVANCE_COM2 to the modem's line (a device path, rfc2217://HOST:PORT "
            "or ip232://HOST:PORT)");
  EXPECT_EQ(ports.uart(3), nullptr);
  EXPECT_NE(ports.open_error(3).find("unknown kind of line"), std::string::npos);
  EXPECT_EQ(ports.uart(4), nullptr);
  EXPECT_NE(ports.open_error(4).find("HOST:PORT"), std::string::npos);
}

TEST_F(SerialPortsTest, EachPortAtItsAddressAndIrq) {
  SerialPorts ports(loop, bus, pic, {});
  HayesModemOptions o;
  for (int n = 1; n <= 4; ++n) ports.attach(n, std::make_unique<SimLine>(loop, o));
  const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const uint8_t irqs[] = {0x10, 0x08, 0x10, 0x08};
  for (int n = 1; n <= 4; ++n) {
    uint16_t base = bases[n - 1];
    bus.out(static_cast<uint16_t>(base + 7), static_cast<uint8_t>(0x40 + n));  // scratch
    EXPECT_EQ(ports.uart(n)->state().scr, 0x40 + n);
    bus.out(static_cast<uint16_t>(base + 1), 0x02);  // THR empty: interrupt at once
    bus.out(static_cast<uint16_t>(base + 4), 0x08);  // OUT2
    EXPECT_EQ(pic.requests(), irqs[n - 1]) << n;
    bus.in(static_cast<uint16_t>(base + 2));  // reading IIR ends it
    EXPECT_EQ(pic.requests(), 0) << n;
  }
}

// An unset variable is no line, as an empty one is: a door started without its serial line set
// never opens /dev/ttyS0, which on many machines is the system console.
TEST(ComLines, FromTheEnvironmentAndNoneWhenUnset) {
  std::map<std::string, std::string> env{{"TARVANCE_COM1", "rfc2217://127.0.0.1:7000"},
                                         {"TARVANCE_COM3", ""},
                                         {"TARVANCE_COM4", "/dev/ttyUSB0"}};
  auto lines = com_lines_from_environment([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(lines,
            (std::array<std::string, 4>{"rfc2217://127.0.0.1:7000", "", "", "/dev/ttyUSB0"}));
}

TEST(SerialPortsOfAPc, WhatALineFindsByItselfReachesTheHostsLog) {
  SimClock clock;
  PcConfig config;
  config.catch_signals = false;
  Pc pc(clock, std::move(config));
  std::vector<std::string> reports;
  pc.on_report = [&](std::string_view line) { reports.emplace_back(line); };
  // An RFC 2217 server that never takes up COM-PORT-OPTION.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  pc.serial.attach(1, Rfc2217Line::over(SocketStream::adopt(pc.loop, fds[0]), "rfc2217://bbs:7"));
  pc.loop.run_until((Rfc2217Line::kAgreeTimeoutMs + 1) * 1000);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("rfc2217://bbs:7 did not agree to COM-PORT-OPTION"))
      << reports[0];
  close(fds[1]);
}

}  // namespace
}  // namespace tarvance
