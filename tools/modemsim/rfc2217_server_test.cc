#include "tools/modemsim/rfc2217_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/socket_listener.h"

namespace tarvance::modemsim {
namespace {

constexpr int64_t kTimeoutUs = 30000000;  // a bound on waits for events, never a pause

// The simulator's server and the door's own RFC 2217 line, over loopback in one event loop.
class ServerTest : public ::testing::Test {
 protected:
  void start(HayesModemOptions options) {
    modem = std::make_unique<HayesModem>(loop, std::move(options));
    std::string error;
    listener = SocketListener::listen(loop, "127.0.0.1", 0, error);
    ASSERT_TRUE(listener) << error;
    listener->set_on_accept([this](std::unique_ptr<SocketStream> s) {
      server = std::make_unique<Rfc2217Server>(std::move(s), *modem, [this] { closed = true; });
    });
  }
  void connect() {
    std::string error;
    line = Rfc2217Line::open(loop, "127.0.0.1:" + std::to_string(listener->port()), error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(run_until([&] { return line->com_port_agreed(); }));
  }
  bool run_until(const std::function<bool()>& done) {
    int64_t deadline = loop.now_us() + kTimeoutUs;
    while (!done() && loop.now_us() < deadline) loop.run_once(deadline);
    return done();
  }
  std::string received() {
    std::string s;
    uint8_t b;
    while (line->receive(b)) s += static_cast<char>(b);
    return s;
  }

  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<HayesModem> modem;
  std::unique_ptr<SocketListener> listener;
  std::unique_ptr<Rfc2217Server> server;
  std::unique_ptr<Rfc2217Line> line;
  bool closed = false;
};

TEST_F(ServerTest, TheDoorsLineDrivesTheModemAndHearsItsLines) {
  HayesModemOptions o;
  o.caller = CallerScript().wait_for("Hello").type(std::string("\xFF" "ok", 3), 1);
  start(o);
  connect();
  // Carrier and CTS are reported on connection; DTR stays as it was.
  ASSERT_TRUE(run_until([&] { return line->modem_lines().dcd && line->modem_lines().cts; }));
  EXPECT_TRUE(modem->dtr());
  // Data with an IAC byte in it, both ways.
  for (uint8_t b : std::string("Hello\xFF", 6)) line->send(b);
  std::string got;
  ASSERT_TRUE(run_until([&] { return (got += received()).size() >= 3; }));
  EXPECT_EQ(got, std::string("\xFF" "ok", 3));
  ASSERT_TRUE(run_until([&] { return modem->calls()[0].received.size() >= 6; }));
  EXPECT_EQ(modem->calls()[0].received, std::string("Hello\xFF", 6));
  // The door drops DTR: the modem (&D2) hangs up and says so; the line sees the carrier go.
  line->set_dtr(false);
  ASSERT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  EXPECT_FALSE(modem->dtr());
  got.clear();
  ASSERT_TRUE(run_until(
      [&] { return (got += received()).find("NO CARRIER\r\n") != std::string::npos; }));
  line->set_dtr(true);
  ASSERT_TRUE(run_until([&] { return modem->dtr(); }));
  // A command and its answer, the echo first.
  for (char c : std::string("AT\r")) line->send(static_cast<uint8_t>(c));
  got.clear();
  ASSERT_TRUE(run_until([&] { return (got += received()).find("OK\r\n") != std::string::npos; }));
  EXPECT_EQ(got, "AT\r\r\nOK\r\n");
  // The modem holds CTS low: the line hears it.
  modem->hold_cts(true);
  ASSERT_TRUE(run_until([&] { return !line->modem_lines().cts; }));
  line.reset();
  EXPECT_TRUE(run_until([&] { return closed; }));
}

TEST_F(ServerTest, TheSpeedTheDoorSetsPacesTheModem) {
  HayesModemOptions o;
  o.online_at_start = false;
  o.echo = false;
  start(o);
  connect();
  line->set_speed(300);
  ASSERT_TRUE(run_until([&] { return server->speed() == 300; }));
  modem->emit("0123456789");
  std::string got;
  int64_t start_us = loop.now_us();
  ASSERT_TRUE(run_until([&] { return (got += received()).size() >= 10; }));
  // Ten characters at 300 bit/s take a third of a second.
  EXPECT_GE(loop.now_us() - start_us, 300000);
}

// pyserial's RFC 2217 client, a peer that was not written with this server.
TEST_F(ServerTest, PyserialsClientTalksToIt) {
  if (std::system("/usr/bin/python3 -c 'import serial.rfc2217' 2>/dev/null") != 0) {
    GTEST_SKIP() << "/usr/bin/python3 cannot import serial.rfc2217 (python3-serial)";
  }
  HayesModemOptions o;
  o.online_at_start = false;
  start(o);
  std::string script =
      "import serial,sys\n"
      // Generous network and read timeouts: on a loaded machine the client's start alone can
      // take seconds, and pyserial gives up on the negotiation after its default 3.
      "p=serial.serial_for_url('rfc2217://127.0.0.1:" + std::to_string(listener->port()) +
      "?timeout=20',baudrate=19200,timeout=20)\n"
      "p.dtr=True\n"
      "p.write(b'ATE0\\r')\n"
      "r=p.read_until(b'OK\\r\\n')\n"
      "print('cd=%d cts=%d reply=%r'%(p.cd,p.cts,r))\n"
      "p.close()\n";
  std::string error;
  std::unique_ptr<ChildProcess> client =
      ChildProcess::spawn(loop, {{"/usr/bin/python3", "-c", script}, {}, "", "", true}, error);
  ASSERT_TRUE(client) << error;
  // The client runs in its own process; this loop serves it until it has finished.
  ASSERT_TRUE(client->wait(loop.now_us() + kTimeoutUs)) << client->output();
  std::string out = client->output();
  EXPECT_EQ(out, "cd=0 cts=1 reply=b'ATE0\\r\\r\\nOK\\r\\n'\n");
}

}  // namespace
}  // namespace tarvance::modemsim
