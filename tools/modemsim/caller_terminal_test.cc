#include "tools/modemsim/caller_terminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance::modemsim {
namespace {

constexpr int64_t kTimeoutUs = 5000000;

// A person at a telnet client, the door's side of the modem played by the test.
class CallerTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HayesModemOptions o;
    o.caller = CallerScript::person();
    o.answer_ms = 300;
    modem = std::make_unique<HayesModem>(loop, o);
    modem->set_listener([this] {
      uint8_t b;
      while (modem->read_byte(b)) door += static_cast<char>(b);
    });
    terminal.attach(*modem);
    std::string error;
    ASSERT_TRUE(terminal.listen(0, error)) << error;
    stream = SocketStream::connect(loop, "127.0.0.1:" + std::to_string(terminal.port()), error);
    ASSERT_TRUE(stream) << error;
    client = std::make_unique<TelnetConnection>(
        TelnetConnection::Handlers{[this](std::string_view b) { stream->write(b); },
                                   [this](uint8_t b) { screen += static_cast<char>(b); },
                                   nullptr, nullptr},
        [](uint8_t o) { return o == telnet::kSga || o == telnet::kBinary; },
        [](uint8_t o) { return o != telnet::kComPort; });
    stream->set_handlers([this](std::string_view b) { client->receive(b); }, [] {});
    ASSERT_TRUE(shows("type ATA"));
  }
  bool run_until(const std::function<bool()>& done) {
    return loop.wait_for(done, loop.now_us() + kTimeoutUs);
  }
  // Waits until the person's screen shows `text` after what earlier calls found.
  bool shows(const std::string& text) {
    bool found = run_until([&] { return screen.find(text, seen) != std::string::npos; });
    if (found) seen = screen.find(text, seen) + text.size();
    return found;
  }
  void type(const std::string& keys) { client->send_data(keys); }

  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<HayesModem> modem;
  CallerTerminal terminal{loop, true};
  std::unique_ptr<SocketStream> stream;
  std::unique_ptr<TelnetConnection> client;
  std::string screen, door;
  size_t seen = 0;
};

TEST_F(CallerTerminalTest, TheTelnetClientIsPutInCharacterModeWithoutLocalEcho) {
  EXPECT_TRUE(client->they_will(telnet::kEcho));
  EXPECT_TRUE(client->they_will(telnet::kSga));
  EXPECT_TRUE(client->we_will(telnet::kSga));
}

TEST_F(CallerTerminalTest, APersonIsOnLineThenCalledBackAndAnswersWithAta) {
  // The door's text reaches the person, its code page 437 box shown as UTF-8.
  for (uint8_t b : std::string("\xC9\xCD\xBB Ready (Y/N) ? ")) modem->dte_byte(b);
  ASSERT_TRUE(shows("╔═╗ Ready (Y/N) ? "));
  // The Enter of a telnet client (CR NUL, or CR LF) reaches the door as one CR.
  type(std::string("y\r\0", 3));
  type("\r\n");
  ASSERT_TRUE(run_until([&] { return door.size() >= 3; }));
  EXPECT_EQ(door, "y\r\r");
  // The door drops the line.
  modem->set_dtr(false);
  modem->set_dtr(true);
  ASSERT_TRUE(shows("\r\nNO CARRIER\r\n"));
  // Commands to the person's own modem are echoed and answered, not sent to the door.
  door.clear();
  type("AT\r");
  ASSERT_TRUE(shows("AT\r\r\nOK\r\n"));
  // The callback rings; ATA answers it.
  modem->on_dial(FarEnd::answers_on_ata(CallerScript::person()));
  for (char c : std::string("ATDT5550123\r")) modem->dte_byte(static_cast<uint8_t>(c));
  ASSERT_TRUE(shows("\r\nRING\r\n"));
  type("ata\r");
  ASSERT_TRUE(shows("ata\r"));
  ASSERT_TRUE(shows("\r\nCONNECT 2400\r\n"));
  ASSERT_TRUE(run_until([&] { return door.find("CONNECT 2400\r\n") != std::string::npos; }));
  EXPECT_EQ(door.find("ata"), std::string::npos);
  for (char c : std::string("Enter your Password: ")) modem->dte_byte(static_cast<uint8_t>(c));
  ASSERT_TRUE(shows("Enter your Password: "));
  door.clear();
  type("secret\x7f\r");  // Backspace as DEL
  ASSERT_TRUE(run_until([&] { return door.size() >= 8; }));
  EXPECT_EQ(door, "secret\b\r");
  // Closing the terminal puts the phone down.
  door.clear();
  stream.reset();
  ASSERT_TRUE(run_until([&] { return door.find("NO CARRIER") != std::string::npos; }));
  EXPECT_FALSE(modem->carrier());
}

TEST_F(CallerTerminalTest, AutoAnswerAndTheEscapeToHangUp) {
  modem->set_dtr(false);
  modem->set_dtr(true);
  ASSERT_TRUE(shows("NO CARRIER"));
  type("ATS0=1\r");
  ASSERT_TRUE(shows("OK\r\n"));
  modem->on_dial(FarEnd::answers_on_ata(CallerScript::person()));
  for (char c : std::string("ATDT5550123\r")) modem->dte_byte(static_cast<uint8_t>(c));
  ASSERT_TRUE(shows("RING"));
  ASSERT_TRUE(shows("CONNECT 2400"));  // answered on the first ring, untouched
  ASSERT_TRUE(run_until([&] { return modem->carrier(); }));
  type("+++");
  ASSERT_TRUE(shows("\r\nOK\r\n"));  // after a second of silence
  type("ATH\r");
  ASSERT_TRUE(shows("OK\r\n"));
  ASSERT_TRUE(run_until([&] { return !modem->carrier(); }));
}

}  // namespace
}  // namespace tarvance::modemsim
