#include "host/rfc2217_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_stream.h"
#include "host/telnet.h"
#include "line_peers.h"

namespace tarvance {
namespace {

using testing::kPython;
using testing::PortManagerServer;
using testing::python_serial_available;

constexpr int64_t kTimeoutUs = 5000000;

class Rfc2217Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!python_serial_available()) {
      GTEST_SKIP() << kPython << " cannot import serial.rfc2217 (Debian package python3-serial)";
    }
    server = std::make_unique<PortManagerServer>(loop);
    ASSERT_FALSE(server->address.empty()) << "the RFC 2217 server did not start";
  }
  void open() {
    std::string error;
    line = Rfc2217Line::open(loop, server->address, error);
    ASSERT_TRUE(line) << error;
    line->set_listener([this] { ++changes; });
    ASSERT_NE(server->wait_for("client"), "");
  }
  // Runs the loop until `done` holds or the time is up.
  bool run_until(const std::function<bool()>& done) {
    return loop.wait_for(done, loop.now_us() + kTimeoutUs);
  }

  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<PortManagerServer> server;
  std::unique_ptr<Rfc2217Line> line;
  int changes = 0;
};

TEST_F(Rfc2217Test, NegotiatesAndKeepsDtrAndRtsOnAtConnect) {
  open();
  EXPECT_EQ(server->wait_for("dtr"), "dtr 1");
  EXPECT_EQ(server->wait_for("rts"), "rts 1");
  EXPECT_TRUE(run_until([&] { return line->com_port_agreed(); }));
}

TEST_F(Rfc2217Test, DtrChangesReachThePort) {
  open();
  ASSERT_EQ(server->wait_for("dtr"), "dtr 1");
  ASSERT_EQ(server->wait_for("rts"), "rts 1");
  line->set_dtr(false);
  EXPECT_EQ(server->wait_for("dtr"), "dtr 0");
  line->set_dtr(true);
  EXPECT_EQ(server->wait_for("dtr"), "dtr 1");
  line->set_rts(false);
  EXPECT_EQ(server->wait_for("rts"), "rts 0");
}

TEST_F(Rfc2217Test, CarrierAndClearToSendChangesReachTheLine) {
  open();
  server->command("cd 0");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  EXPECT_TRUE(line->modem_lines().cts);
  server->command("cts 0");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().cts; }));
  server->command("cd 1");
  server->command("cts 1");
  EXPECT_TRUE(run_until([&] { return line->modem_lines().dcd && line->modem_lines().cts; }));
  EXPECT_GE(changes, 3);
}

TEST_F(Rfc2217Test, FfBytesAreDoubledBothWays) {
  open();
  std::string out(
      "A\xFF"
      "B\xFF\xFF\x00\r\n",
      8);
  for (char c : out) line->send(static_cast<uint8_t>(c));
  EXPECT_EQ(server->data(out.size()), out);
  server->command("send ff00ff41fffa0d0a");
  std::string got;
  EXPECT_TRUE(run_until([&] {
    uint8_t b;
    while (line->receive(b)) got += static_cast<char>(b);
    return got.size() >= 8;
  }));
  EXPECT_EQ(got, std::string("\xFF\x00\xFF"
                             "A\xFF\xFA\r\n",
                             8));
}

// The UART hands over a batch of bytes at once: its IAC bytes are doubled as single bytes are.
TEST_F(Rfc2217Test, ABatchOfBytesIsSentWithItsIacBytesDoubled) {
  open();
  const std::string batch(
      "A\xFF"
      "B\xFF\xFF\x00\r\n",
      8);
  line->send_bytes(std::span(reinterpret_cast<const uint8_t*>(batch.data()), batch.size()));
  EXPECT_EQ(server->data(batch.size()), batch);
}

TEST_F(Rfc2217Test, SpeedAndFormatReachThePort) {
  open();
  line->set_speed(2400);
  EXPECT_EQ(server->wait_for("baudrate"), "baudrate 2400");
  line->set_format(LineFormat{7, Parity::kEven, 2});
  EXPECT_EQ(server->wait_for("bytesize"), "bytesize 7");
  EXPECT_EQ(server->wait_for("parity"), "parity E");
  EXPECT_EQ(server->wait_for("stopbits"), "stopbits 2");
}

TEST_F(Rfc2217Test, ALostConnectionIsALostCarrier) {
  open();
  server->command("quit");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  EXPECT_TRUE(line->modem_lines().cts);  // nothing waits for a line that has gone
  EXPECT_FALSE(line->connected());
  line->send('x');
  line->set_dtr(false);
}

// --- Servers that misbehave, played by the test at the other end of a socket pair, on
// simulated time.

class MisbehavingServer : public ::testing::Test {
 protected:
  void SetUp() override { connect(""); }
  // The door's line to the test's server, naming itself with `signature` (none when empty).
  void connect(std::string_view signature) {
    TearDown();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    server_fd = fds[1];
    client_fd = fds[0];
    line = Rfc2217Line::over(SocketStream::adopt(loop, fds[0]), "rfc2217://test:2217", signature);
    line->set_reporter([this](std::string_view l) { reports.emplace_back(l); });
  }
  void TearDown() override {
    line.reset();
    if (server_fd >= 0) close(server_fd);
    server_fd = -1;
  }
  void say(std::string_view bytes) {
    ASSERT_EQ(write(server_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  /// Everything the client has sent so far.
  std::string heard() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(server_fd, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
  void run_to_ms(int64_t ms) { loop.run_until(ms * 1000); }

  SimClock clock;
  EventLoop loop{clock};
  int server_fd = -1;
  int client_fd = -1;
  std::unique_ptr<Rfc2217Line> line;
  std::vector<std::string> reports;
};

const std::string kComPortSubnegotiation{"\xFF\xFA\x2C", 3};

TEST_F(MisbehavingServer, OneThatNeverAgreesToComPortIsReportedAndItsLineCountsAsLost) {
  // The door drops DTR to hang up and raises it again; the server never takes it up.
  line->set_dtr(false);
  line->set_dtr(true);
  run_to_ms(Rfc2217Line::kAgreeTimeoutMs - 1);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(line->modem_lines().dcd);
  EXPECT_TRUE(line->connected());
  run_to_ms(Rfc2217Line::kAgreeTimeoutMs + 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "rfc2217://test:2217 did not agree to COM-PORT-OPTION within 5 seconds, so the door "
            "cannot set its DTR or read its carrier: the line counts as lost");
  EXPECT_FALSE(line->modem_lines().dcd);
  EXPECT_FALSE(line->connected());
  // Nothing of COM-PORT ever went out, and nothing more is kept for it.
  line->set_dtr(false);
  EXPECT_EQ(heard().find(kComPortSubnegotiation), std::string::npos);
  run_to_ms(60000);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MisbehavingServer, OneThatAgreesInTimeGetsTheCommandsAndIsNeverGivenUp) {
  line->set_dtr(false);
  run_to_ms(4000);
  say("\xFF\xFD\x2C");  // DO COM-PORT-OPTION
  run_to_ms(4100);
  EXPECT_TRUE(line->com_port_agreed());
  // The commands held back go out in order: the modem-state mask, DTR and RTS on, the state
  // asked for, then the door's DTR drop.
  std::string sent = heard();
  size_t dtr_off = sent.find(std::string("\xFF\xFA\x2C\x05\x09\xFF\xF0", 7));
  size_t dtr_on = sent.find(std::string("\xFF\xFA\x2C\x05\x08\xFF\xF0", 7));
  ASSERT_NE(dtr_off, std::string::npos) << sent;
  EXPECT_LT(dtr_on, dtr_off);
  run_to_ms(60000);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(line->connected());
  EXPECT_TRUE(line->modem_lines().dcd);
}

// The door names itself, and the caller's session when it has one, before anything else of
// COM-PORT: a front end that lends its modem decides on it before the door touches the line.
TEST_F(MisbehavingServer, TheDoorsSignatureGoesFirstOnceComPortIsAgreed) {
  for (const std::string signature :
       {"tarvance 2.01 session 127.0.0.1:54321", "tarvance 2.01"}) {
    SCOPED_TRACE(signature);
    connect(signature);
    line->set_dtr(false);
    run_to_ms(loop.now_us() / 1000 + 100);
    EXPECT_EQ(heard().find(kComPortSubnegotiation), std::string::npos);
    say("\xFF\xFD\x2C");  // DO COM-PORT-OPTION
    run_to_ms(loop.now_us() / 1000 + 100);
    std::string sent = heard();
    size_t first = sent.find(kComPortSubnegotiation);
    ASSERT_NE(first, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(first, 4 + signature.size() + 2),
              kComPortSubnegotiation + '\0' + signature + "\xFF\xF0");
    EXPECT_EQ(sent.find(kComPortSubnegotiation + '\0', first + 1), std::string::npos);
  }
}

TEST_F(MisbehavingServer, OneThatTakesNothingFromTheDoorCannotMakeItsOutputGrow) {
  // The server asks for an option the door refuses, over and over, and never reads the
  // refusals: the kernel's buffers are kept small so that they fill at once.
  int small = 4096;
  ASSERT_EQ(setsockopt(client_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(server_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  std::string requests;
  for (int i = 0; i < 1000; ++i) requests += "\xFF\xFD\x63";  // DO option 99
  for (int round = 0; round < 400; ++round) {
    while (write(server_fd, requests.data(), requests.size()) > 0) {
    }
    loop.run_once(loop.now_us() + 1000);
  }
  EXPECT_GT(line->queued(), SocketStream::kMaxQueued / 2) << "the refusals never piled up";
  EXPECT_LE(line->queued(), SocketStream::kMaxQueued + 4096);
}

}  // namespace
}  // namespace tarvance
