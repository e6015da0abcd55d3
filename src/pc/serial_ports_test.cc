/*
 * Exercises the path from a register access or uart() call to an opened line, a UART and an
 * interrupt request at the PIC, along with the errors, refusals and reports left behind when that
 * path breaks off. The fixtures build the bus, PIC and event loop without a whole PC, and the
 * ports under test are created inside the test bodies because their line names differ. Opening is
 * lazy, so a test must touch a port before it looks at that port's error or refusal. Simulated
 * time drives these tests except the one that talks over a real TCP connection.
 */
#include "pc/serial_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/rfc2217_line.h"
#include "host/socket_listener.h"
#include "host/socket_stream.h"
#include "host/telnet.h"
#include "line_peers.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/pic8259.h"
#include "pc/port_bus.h"
#include "sim/sim_line.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

class SerialPortsTest : public ::testing::Test {
 protected:
  // The PIC's constructor maps its ports on the bus and registers its dispatch with the loop, so
  // pic has to stay declared after cpu, vectors, bus and loop.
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
    // The read at offset 0 makes the one attempt to open the line; the other seven find the port
    // already tried, with no UART, and get FFh.
    EXPECT_EQ(bus.in(static_cast<uint16_t>(0x3F8 + offset)), 0xFF);
  }
  bus.out(0x3F9, 0);
  EXPECT_EQ(bus.in(0x3F9), 0xFF);
  EXPECT_NE(ports.open_error(1).find("/nonexistent/ttyS9"), std::string::npos);
  // Asking for the UART opens the line just as a register access does, so no bus traffic is needed
  // here.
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
  // Bit masks as requests() returns them, not IRQ numbers: IRQ 4 is 1 << 4 = 10h and IRQ 3 is 1 <<
  // 3 = 08h.
  const uint8_t irqs[] = {0x10, 0x08, 0x10, 0x08};
  for (int n = 1; n <= 4; ++n) {
    uint16_t base = bases[n - 1];
    bus.out(static_cast<uint16_t>(base + 7), static_cast<uint8_t>(0x40 + n));  // scratch
    EXPECT_EQ(ports.uart(n)->state().scr, 0x40 + n);
    bus.out(static_cast<uint16_t>(base + 1), 0x02);  // THR empty: interrupt at once
    bus.out(static_cast<uint16_t>(base + 4), 0x08);  // OUT2
    // requests() shows the raised lines before the mask register is applied, so the boot mask,
    // which has both serial IRQs off, does not hide them.
    EXPECT_EQ(pic.requests(), irqs[n - 1]) << n;
    // Without this read COM1's request would stay up, and COM2's check would see 18h instead of
    // 08h.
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
  // COM2 is missing from the map and gives null, while COM3 gives an empty string; both must come
  // out as an empty name.
  auto lines = com_lines_from_environment([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(lines,
            (std::array<std::string, 4>{"rfc2217://127.0.0.1:7000", "", "", "/dev/ttyUSB0"}));
}

// A port whose line a lending front end lends (TARVANCE_COM1=rfc2217+unix:PATH), a front end
// of the test's own, on simulated time: the front end's challenge goes to the caller's stream
// that TARVANCE_SESSION_SOCKET names, and its refusal leaves the port without a UART, its
// reason and kind kept for the door.
class SerialPortsLending : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so modem and frontend already exist when the
  // handler that uses them is installed.
  SerialPortsLending() : pic(cpu, vectors, bus, loop) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, caller), 0);
    relay = SocketStream::adopt(loop, caller[0]);
    relay->set_handlers(
        [this](std::string_view b) {
          // The challenge may arrive in pieces, so the bytes are gathered and the end of the whole
          // text is compared.
          to_caller += b;
          if (to_caller.ends_with(lending::challenge_string(frontend.challenge))) {
            frontend.lend(modem);
          }
        },
        nullptr);
  }
  // Only the end whose number the tests pass as the session setting is closed here; caller[0] was
  // handed to relay.
  ~SerialPortsLending() override { close(caller[1]); }
  std::unique_ptr<SerialPorts> ports(const std::string& session) {
    return std::make_unique<SerialPorts>(
        loop, bus, pic, std::array<std::string, 4>{"rfc2217+unix:" + path, "", "", ""},
        [this](std::string_view line) { reports.emplace_back(line); }, session);
  }

  SimClock clock;
  EventLoop loop{clock};
  Cpu cpu;
  InterruptVectors vectors;
  PortBus bus;
  Pic8259 pic;
  testing::TempDir dir;
  // Built from dir and used by frontend, so it must stay declared between them.
  const std::string path = dir.path() + "/frontend";
  SimLine modem{loop, HayesModemOptions{}};
  testing::LendingPeer frontend{loop, path};
  int caller[2] = {-1, -1};
  std::unique_ptr<SocketStream> relay;
  std::string to_caller;
  std::vector<std::string> reports;
};

TEST_F(SerialPortsLending, ALentLineHasAUartAndItsLossIsToldOnce) {
  std::unique_ptr<SerialPorts> p = ports(std::to_string(caller[1]));
  // The test does not run the loop itself before this check, so challenge and lending must both be
  // completed within the uart(1) call.
  ASSERT_NE(p->uart(1), nullptr) << p->open_error(1);
  EXPECT_EQ(p->refusal(1), LineRefusal::kNone);
  EXPECT_EQ(to_caller, lending::challenge_string(frontend.challenge));
  EXPECT_FALSE(p->take_line_loss(1));
  frontend.close();
  // Lets 100 ms of simulated time pass so that the line can notice the closed connection.
  loop.run_until(loop.now_us() + 100000);
  EXPECT_TRUE(p->take_line_loss(1));
  EXPECT_FALSE(p->take_line_loss(1));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SerialPortsLending, ARefusedLineLeavesNoUartWithTheReasonAndItsKind) {
  frontend.answer = testing::LendingPeer::Answer::kRefusal;
  std::unique_ptr<SerialPorts> p = ports(std::to_string(caller[1]));
  EXPECT_EQ(p->uart(1), nullptr);
  EXPECT_EQ(p->open_error(1), "the front end refused the line: no call is up");
  EXPECT_EQ(p->refusal(1), LineRefusal::kNoCall);
  // A port that never got a line has none to lose, so a refusal is not also told as a loss.
  EXPECT_FALSE(p->take_line_loss(1));
}

// A setting that names no stream to the caller is reported once; the front end's challenge then
// cannot be met.
TEST_F(SerialPortsLending, ASessionSettingThatIsNoStreamIsReported) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // The number is a valid open descriptor, so what fails is the check of its kind.
  std::unique_ptr<SerialPorts> p = ports(std::to_string(pipe_fds[0]));
  EXPECT_EQ(p->uart(1), nullptr);
  EXPECT_EQ(p->refusal(1), LineRefusal::kChallengeNotSeen);
  // Comparing the whole vector also proves that there was exactly one report.
  EXPECT_EQ(reports, std::vector<std::string>{
                         "TARVANCE_SESSION_SOCKET: descriptor " + std::to_string(pipe_fds[0]) +
                         " is a pipe, not a socket; a front end that lends its modem cannot be "
                         "sent its challenge through the caller's stream, and refuses the line"});
  for (int fd : pipe_fds) close(fd);
}

// An RFC 2217 line names the door to its server.
TEST(SerialPortsRfc2217, TheLineNamesTheDoor) {
  RealClock clock;
  EventLoop loop(clock);
  Cpu cpu;
  InterruptVectors vectors;
  PortBus bus;
  Pic8259 pic(cpu, vectors, bus, loop);
  std::string error;
  // Port 0 lets the system pick a free port, whose number then goes into COM1's line name.
  std::unique_ptr<SocketListener> listener = SocketListener::listen(loop, "127.0.0.1", 0, error);
  ASSERT_TRUE(listener) << error;
  // Empty until the listener accepts the connection; the server's output handler writes through
  // it.
  std::unique_ptr<SocketStream> stream;
  std::vector<std::string> subnegotiations;
  auto com_port = [](uint8_t o) { return o == telnet::kComPort; };
  TelnetConnection server(
      TelnetConnection::Handlers{[&](std::string_view b) { stream->write(b); }, [](uint8_t) {},
                                 [&](std::string_view sb) { subnegotiations.emplace_back(sb); },
                                 nullptr},
      com_port, com_port);
  listener->set_on_accept([&](std::unique_ptr<SocketStream> s) {
    stream = std::move(s);
    stream->set_handlers([&](std::string_view b) { server.receive(b); }, nullptr);
  });
  SerialPorts ports(loop, bus, pic,
                    {"rfc2217://127.0.0.1:" + std::to_string(listener->port()), "", "", ""});
  ASSERT_NE(ports.uart(1), nullptr) << ports.open_error(1);
  loop.wait_for([&] { return !subnegotiations.empty(); }, loop.now_us() + 10000000);
  ASSERT_FALSE(subnegotiations.empty());
  // 2Ch is option 44, COM-PORT-OPTION, and 0 its signature command. The explicit length of 2 keeps
  // the zero byte, at which a plain literal would end.
  EXPECT_EQ(subnegotiations[0], std::string("\x2C\x00", 2) + "tarvance " TARVANCE_VERSION);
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
  // Attaching wires the line to the reporter just as opening by name does, so no line setting is
  // needed.
  pc.serial.attach(1, Rfc2217Line::over(SocketStream::adopt(pc.loop, fds[0]), "rfc2217://bbs:7"));
  // Runs to one millisecond past the agreement timeout, converted to microseconds. fds[1] stays
  // open and unanswered meanwhile, so the line meets silence rather than a closed connection.
  pc.loop.run_until((Rfc2217Line::kAgreeTimeoutMs + 1) * 1000);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("rfc2217://bbs:7 did not agree to COM-PORT-OPTION"))
      << reports[0];
  close(fds[1]);
}

}  // namespace
}  // namespace tarvance
