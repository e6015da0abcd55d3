#include "host/rfc2217_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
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
    int64_t deadline = loop.now_us() + kTimeoutUs;
    while (!done() && loop.now_us() < deadline) loop.run_once(deadline);
    return done();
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

}  // namespace
}  // namespace tarvance
