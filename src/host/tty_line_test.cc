#include "host/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "control/visit.h"
#include "host/event_loop.h"
#include "modem/com_driver.h"
#include "pc/pc.h"

namespace tarvance {
namespace {

constexpr int64_t kTimeoutUs = 5000000;

// A pseudo-terminal pair: the test holds the master, the line opens the slave.
class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave_path = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  /// Reads from the master until `n` bytes have come or the time is up.
  std::string read(size_t n) {
    std::string got;
    int64_t deadline = now_us() + kTimeoutUs;
    while (got.size() < n && now_us() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[256];
        ssize_t r = ::read(master, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<size_t>(r));
      }
    }
    return got;
  }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios slave_settings() const {
    termios t{};
    int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  }
  static int64_t now_us() { return RealClock().now_us(); }

  int master = -1;
  std::string slave_path;
};

TEST(TtyLine, DataBothWaysSpeedFormatAndNoModemLines) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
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

  std::string in("CONNECT 2400\r\n\xFF\x00", 16);
  int notified = 0;
  line->set_listener([&] { ++notified; });
  pty.write(in);
  std::string got;
  int64_t deadline = clock.now_us() + kTimeoutUs;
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
  int64_t deadline = clock.now_us() + kTimeoutUs;
  while (!changed && clock.now_us() < deadline) loop.run_once(deadline);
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
  EXPECT_FALSE(TtyLine::open(loop, "/dev/null", error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos);
}

// The driver on a pty through the whole virtual PC, as TARVANCE_COM1=/dev/pts/N gives it.
TEST(TtyLine, TheDriverTalksThroughADevice) {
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
    int64_t deadline = clock.now_us() + kTimeoutUs;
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

}  // namespace
}  // namespace tarvance
