/*
 * Runs a TtyLine on the slave side of a pseudo-terminal while the test holds the other end as the
 * remote device. Bytes are compared at both ends, and the slave's termios settings are read back
 * to see what the line did to the device. Incoming data and the hang-up reach the line through the
 * event loop, so a test has to run the loop before it looks for either. The loop is declared
 * before the line because the line keeps a reference to it until destroyed.
 */
#include "host/tty_line.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "line_peers.h"

namespace tarvance {
namespace {

// Five seconds in microseconds; a passing test stops waiting as soon as its condition holds.
constexpr int64_t kTimeoutUs = 5000000;

using testing::Pty;

TEST(TtyLine, DataBothWaysSpeedFormatAndNoModemLines) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  // Taken before open, which switches the device to raw mode.
  termios before = pty.slave_settings();
  RealClock clock;
  EventLoop loop(clock);
  std::string error;
  auto line = TtyLine::open(loop, pty.slave_path, error);
  ASSERT_TRUE(line) << error;
  EXPECT_FALSE(line->has_modem_lines());
  EXPECT_EQ(line->modem_lines(), (ModemLines{true, true, true, false}));
  EXPECT_FALSE(line->dtr_found().has_value());

  termios raw = pty.slave_settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  // With HUPCL set, the last close would lower the modem control lines and so could drop a call.
  EXPECT_EQ(raw.c_cflag & HUPCL, 0u);
  // (A pty keeps 8 data bits without parity whatever it is told, so only the speed shows.)
  line->set_speed(2400);
  termios set = pty.slave_settings();
  EXPECT_EQ(cfgetospeed(&set), static_cast<speed_t>(B2400));
  line->set_speed(19200);
  EXPECT_EQ(cfgetospeed(&(set = pty.slave_settings())), static_cast<speed_t>(B19200));

  std::string out = "ATZ\r\n\xFF\x00\x7F";
  out.push_back('!');
  for (char c : out) {
    ASSERT_TRUE(line->ready_to_send());
    line->send(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(pty.read(out.size()), out);

  // The explicit length, 12 + 2 + 2 = 16, keeps the final NUL, where a plain C string would end.
  std::string in("CONNECT 2400\r\n\xFF\x00", 16);
  int notified = 0;
  line->set_listener([&] { ++notified; });
  pty.write(in);
  std::string got;
  int64_t deadline = clock.now_us() + kTimeoutUs;
  // The bytes may arrive in several pieces, so the loop runs until all 16 are in.
  while (got.size() < in.size() && clock.now_us() < deadline) {
    loop.run_once(deadline);
    uint8_t b;
    while (line->receive(b)) got += static_cast<char>(b);
  }
  EXPECT_EQ(got, in);
  EXPECT_GT(notified, 0);

  line.reset();
  termios after = pty.slave_settings();
  EXPECT_EQ(after.c_lflag & ICANON, before.c_lflag & ICANON);  // settings put back
}

TEST(TtyLine, AHungUpDeviceReadsAsCarrierLost) {
  auto pty = std::make_unique<Pty>();
  ASSERT_FALSE(pty->slave_path.empty());
  RealClock clock;
  EventLoop loop(clock);
  std::string error;
  auto line = TtyLine::open(loop, pty->slave_path, error);
  ASSERT_TRUE(line) << error;
  bool changed = false;
  line->set_listener([&] { changed = true; });
  pty.reset();  // the master side closes
  loop.wait_for([&] { return changed; }, clock.now_us() + kTimeoutUs);
  EXPECT_FALSE(line->modem_lines().dcd);
  EXPECT_TRUE(line->modem_lines().cts);  // nothing waits for a line that has gone
  line->send('x');                       // and nothing breaks
}

TEST(TtyLine, MissingDeviceIsReported) {
  RealClock clock;
  EventLoop loop(clock);
  std::string error;
  EXPECT_FALSE(TtyLine::open(loop, "/nonexistent/ttyS0", error));
  EXPECT_NE(error.find("/nonexistent/ttyS0"), std::string::npos);
  // This path exists and opens, so the refusal has to come from the check for a terminal.
  EXPECT_FALSE(TtyLine::open(loop, "/dev/null", error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos);
}

}  // namespace
}  // namespace tarvance
