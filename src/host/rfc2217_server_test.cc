#include "host/rfc2217_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/socket_listener.h"
#include "line_peers.h"
#include "sim/sim_line.h"

namespace tarvance {
namespace {

constexpr int64_t kTimeoutUs = 30000000;  // a bound on waits for events, never a pause

// The server in front of the simulated modem's line, as the modem simulator serves it, and the
// door's own RFC 2217 line, over loopback in one event loop.
class ServerTest : public ::testing::Test {
 protected:
  void start(HayesModemOptions options) {
    port = std::make_unique<SimLine>(loop, std::move(options));
    modem = &port->modem();
    std::string error;
    listener = SocketListener::listen(loop, "127.0.0.1", 0, error);
    ASSERT_TRUE(listener) << error;
    listener->set_on_accept([this](std::unique_ptr<SocketStream> s) {
      server = std::make_unique<Rfc2217Server>(std::move(s), *port, settings(),
                                               [this] { closed = true; });
    });
  }
  void connect() {
    std::string error;
    line = Rfc2217Line::open(loop, "127.0.0.1:" + std::to_string(listener->port()), error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(run_until([&] { return line->com_port_agreed(); }));
  }
  bool run_until(const std::function<bool()>& done) {
    return loop.wait_for(done, loop.now_us() + kTimeoutUs);
  }
  std::string received() {
    std::string s;
    uint8_t b;
    while (line->receive(b)) s += static_cast<char>(b);
    return s;
  }

  Rfc2217Server::PortSettings settings() const {
    return {"TARVANCE modem simulator", 2400, LineFormat{}, modem->dtr(), true};
  }

  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<SimLine> port;
  HayesModem* modem = nullptr;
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
class PyserialTest : public ServerTest {
 protected:
  void SetUp() override {
    if (!testing::python_serial_available()) {
      GTEST_SKIP() << testing::kPython << " cannot import serial.rfc2217 (python3-serial)";
    }
  }
  // Runs `script` with `url` bound to the server's address; gives what it printed.
  std::string run_client(const std::string& script, int64_t bound_us) {
    // Generous network and read timeouts: on a loaded machine the client's start alone can
    // take seconds, and pyserial gives up on the negotiation after its default 3.
    std::string program =
        "import serial,sys\nurl='rfc2217://127.0.0.1:" + std::to_string(listener->port()) +
        "?timeout=20'\n" + script;
    std::string error;
    std::unique_ptr<ChildProcess> client =
        ChildProcess::spawn(loop, {{"/usr/bin/python3", "-c", program}, {}, "", "", true}, error);
    if (!client) return error;
    // The client runs in its own process; this loop serves it until it has finished.
    if (!client->wait(loop.now_us() + bound_us)) return "still running: " + client->output();
    return client->output();
  }
};

TEST_F(PyserialTest, PyserialsClientTalksToIt) {
  HayesModemOptions o;
  o.online_at_start = false;
  start(o);
  std::string out = run_client(
      "p=serial.serial_for_url(url,baudrate=19200,timeout=20)\n"
      "p.dtr=True\n"
      "p.write(b'ATE0\\r')\n"
      "r=p.read_until(b'OK\\r\\n')\n"
      "print('cd=%d cts=%d reply=%r'%(p.cd,p.cts,r))\n"
      "p.close()\n",
      kTimeoutUs);
  EXPECT_EQ(out, "cd=0 cts=1 reply=b'ATE0\\r\\r\\nOK\\r\\n'\n");
}

// pyserial reads the lines from the last report it kept and raises when none came: the server
// reports them on every connection, however the client's negotiation and the server's met.
TEST_F(PyserialTest, EveryConnectionHearsTheModemLinesAtOnce) {
  start(HayesModemOptions{});
  std::string out = run_client(
      "import collections\n"
      "seen=collections.Counter()\n"
      "for i in range(50):\n"
      "  p=serial.serial_for_url(url,timeout=20)\n"
      "  try: seen['cd=%d cts=%d'%(p.cd,p.cts)]+=1\n"
      "  except serial.SerialException as e: seen[str(e)]+=1\n"
      "  p.close()\n"
      "print(dict(seen))\n",
      10 * kTimeoutUs);
  EXPECT_EQ(out, "{'cd=1 cts=1': 50}\n");
}

size_t count(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string iac(uint8_t verb, uint8_t option) {
  return {static_cast<char>(telnet::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string com_port_command(uint8_t code, std::string_view value) {
  std::string sb =
      std::string("\xFF\xFA", 2) + static_cast<char>(telnet::kComPort) + static_cast<char>(code);
  return sb.append(value).append("\xFF\xF0", 2);
}

// A client at the other end of a socket pair that sends exactly what a test tells it to, when
// it tells it; what the server sends is kept whole, its subnegotiations split out.
class RawClient {
 public:
  RawClient(EventLoop& loop, int fd)
      : stream_(SocketStream::adopt(loop, fd)),
        parser_(TelnetConnection::Handlers{
                    [](std::string_view) {}, [](uint8_t) {},
                    [this](std::string_view sb) { subnegotiations_.emplace_back(sb); }, nullptr},
                refuse, refuse) {
    stream_->set_handlers(
        [this](std::string_view bytes) {
          heard_ += bytes;
          parser_.receive(bytes);
        },
        [] {});
  }
  void send(std::string_view bytes) { stream_->write(bytes); }
  /// Bytes sent that the server has not taken yet.
  size_t queued() const { return stream_->queued(); }
  const std::string& heard() const { return heard_; }
  bool heard_answer(uint8_t code, uint8_t value) const {
    for (const std::string& sb : subnegotiations_) {
      if (sb == std::string{static_cast<char>(telnet::kComPort),
                            static_cast<char>(code + comport::kServerOffset),
                            static_cast<char>(value)}) {
        return true;
      }
    }
    return false;
  }
  /// The NOTIFY-MODEMSTATE values heard, in order.
  std::vector<uint8_t> reports() const {
    std::vector<uint8_t> states;
    for (const std::string& sb : subnegotiations_) {
      if (sb.size() == 3 && static_cast<uint8_t>(sb[0]) == telnet::kComPort &&
          static_cast<uint8_t>(sb[1]) == comport::kServerOffset + comport::kNotifyModemState) {
        states.push_back(static_cast<uint8_t>(sb[2]));
      }
    }
    return states;
  }

 private:
  static bool refuse(uint8_t) { return false; }

  std::unique_ptr<SocketStream> stream_;
  TelnetConnection parser_;
  std::string heard_;
  std::vector<std::string> subnegotiations_;
};

// How a client's WILL COM-PORT and the server's DO COM-PORT meet.
struct Negotiation {
  const char* name;
  bool will_before_server;  // the client asks before the server has started (and asked)
  bool reads_do_first;      // then waits for the server's DO before it sends anything
  bool will;                // sends WILL COM-PORT
  bool commands;            // sends COM-PORT commands
  bool agreed() const { return will_before_server || will || commands; }
};

void PrintTo(const Negotiation& n, std::ostream* os) { *os << n.name; }

class NegotiationTest : public ServerTest, public ::testing::WithParamInterface<Negotiation> {
 protected:
  // Everything the server sent before the client's DO ECHO has arrived once its refusal has.
  bool sync() {
    size_t refusals = count(client->heard(), iac(telnet::kWont, telnet::kEcho));
    client->send(iac(telnet::kDo, telnet::kEcho));
    return run_until(
        [&] { return count(client->heard(), iac(telnet::kWont, telnet::kEcho)) > refusals; });
  }

  std::unique_ptr<RawClient> client;
};

TEST_P(NegotiationTest, TheModemLinesAreReportedOnceAgreedThenOnEveryChangeUnderTheMask) {
  const Negotiation& n = GetParam();
  port = std::make_unique<SimLine>(loop, HayesModemOptions{});
  modem = &port->modem();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  client = std::make_unique<RawClient>(loop, fds[1]);
  std::string will = iac(telnet::kWill, telnet::kComPort);
  std::string do_com_port = iac(telnet::kDo, telnet::kComPort);
  if (n.will_before_server) client->send(will);
  server = std::make_unique<Rfc2217Server>(SocketStream::adopt(loop, fds[0]), *port, settings(),
                                           nullptr);
  if (n.reads_do_first) {
    ASSERT_TRUE(run_until([&] { return count(client->heard(), do_com_port) == 1; }));
  }
  if (n.will) client->send(will);
  if (n.commands) {
    client->send(com_port_command(comport::kSetBaudRate, std::string("\0\0\x25\x80", 4)));
    client->send(com_port_command(comport::kSetDataSize, "\x08"));
  }
  ASSERT_TRUE(sync());
  EXPECT_EQ(count(client->heard(), do_com_port), 1u);  // asked once, and never again
  constexpr uint8_t kOnLine = comport::kModemDcd | comport::kModemDsr | comport::kModemCts;
  if (!n.agreed()) {
    modem->hold_cts(true);
    ASSERT_TRUE(sync());
    EXPECT_EQ(client->reports(), std::vector<uint8_t>{});
    return;
  }
  EXPECT_EQ(client->reports(), std::vector<uint8_t>{kOnLine});
  modem->hold_cts(true);
  ASSERT_TRUE(run_until([&] { return client->reports().size() == 2; }));
  EXPECT_EQ(client->reports()[1],
            comport::kModemDcd | comport::kModemDsr | comport::kModemDeltaCts);
  // Under a mask of the carrier alone, a change of CTS is reported without the CTS bits.
  constexpr uint8_t kCarrierOnly = comport::kModemDcd | comport::kModemDeltaDcd;
  client->send(com_port_command(comport::kSetModemStateMask, std::string(1, kCarrierOnly)));
  ASSERT_TRUE(
      run_until([&] { return client->heard_answer(comport::kSetModemStateMask, kCarrierOnly); }));
  modem->hold_cts(false);
  ASSERT_TRUE(run_until([&] { return client->reports().size() == 3; }));
  EXPECT_EQ(client->reports()[2], comport::kModemDcd);
  ASSERT_TRUE(sync());
  EXPECT_EQ(client->reports().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, NegotiationTest,
    ::testing::Values(Negotiation{"TheClientAnswersTheServersDo", false, true, true, false},
                      Negotiation{"TheClientAsksFirst", true, false, false, false},
                      Negotiation{"TheRequestsCross", false, false, true, false},
                      // pyserial, when it reads the server's DO before sending its own WILL
                      Negotiation{"CommandsWithoutWill", false, true, false, true},
                      Negotiation{"TheClientNeverTakesTheOption", false, true, false, false}),
    [](const ::testing::TestParamInfo<Negotiation>& i) { return i.param.name; });

// A port that takes bytes only when the test lets it, as a serial device takes a few at a time.
class SlowPort : public SerialLine {
 public:
  bool receive(uint8_t&) override { return false; }
  bool ready_to_send() override { return ready; }
  void send(uint8_t byte) override { got += static_cast<char>(byte); }
  void set_dtr(bool on) override { got += on ? "<DTR on>" : "<DTR off>"; }
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return {}; }

  bool ready = false;
  std::string got;  // the bytes, and the DTR changes among them
};

TEST_F(ServerTest, TheClientsBytesWaitForASlowPortWithinABoundAndNoneIsLost) {
  SlowPort slow;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  RawClient client(loop, fds[1]);
  server = std::make_unique<Rfc2217Server>(SocketStream::adopt(loop, fds[0]), slow,
                                           Rfc2217Server::PortSettings{}, nullptr);
  std::string data;
  for (int i = 0; data.size() < 1024 * 1024; ++i) data += std::to_string(i) + " ";
  client.send(data);
  loop.run_until(loop.now_us() + 200000);
  // The server holds a few kilobytes and has stopped reading: the rest waits at the client.
  EXPECT_TRUE(slow.got.empty());
  EXPECT_GT(client.queued(), 0u);
  slow.ready = true;
  ASSERT_TRUE(run_until([&] { return slow.got.size() >= data.size(); }));
  EXPECT_TRUE(slow.got == data);  // (a diff of a megabyte would not help)
  server.reset();                 // before the port it serves
}

// A door's last words and its hang-up reach a slow port in the order it sent them, even when
// it closes its connection first; its leaving is reported once they have.
TEST_F(ServerTest, WhatAClientSentBeforeItLeftReachesThePortInItsOrderFirst) {
  SlowPort slow;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  bool left = false;
  server = std::make_unique<Rfc2217Server>(SocketStream::adopt(loop, fds[0]), slow,
                                           Rfc2217Server::PortSettings{}, [&] { left = true; });
  {
    RawClient client(loop, fds[1]);
    client.send("NO CARRIER" + com_port_command(comport::kSetControl, "\x09") + "ATZ\r");
    loop.run_until(loop.now_us() + 100000);
  }  // the client's connection closes
  loop.run_until(loop.now_us() + 100000);
  EXPECT_FALSE(left);
  EXPECT_EQ(slow.got, "");
  slow.ready = true;
  ASSERT_TRUE(run_until([&] { return left; }));
  EXPECT_EQ(slow.got, "NO CARRIER<DTR off>ATZ\r");
  server.reset();
}

// A purge of the data waiting for the port leaves the commands in the order they came: those
// sent before it are applied before those sent after it.
TEST_F(ServerTest, APurgeDropsTheWaitingDataAndKeepsTheCommandsInOrder) {
  SlowPort slow;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  server = std::make_unique<Rfc2217Server>(SocketStream::adopt(loop, fds[0]), slow,
                                           Rfc2217Server::PortSettings{}, nullptr);
  RawClient client(loop, fds[1]);
  client.send("ATDT5550123\r" + com_port_command(comport::kSetControl, "\x09") +
              com_port_command(comport::kPurgeData, "\x02") +
              com_port_command(comport::kSetControl, "\x08"));
  loop.run_until(loop.now_us() + 100000);
  slow.ready = true;
  loop.run_until(loop.now_us() + 100000);
  EXPECT_EQ(slow.got, "<DTR off><DTR on>");
  EXPECT_TRUE(client.heard_answer(comport::kPurgeData, 2));
  server.reset();
}

}  // namespace
}  // namespace tarvance
