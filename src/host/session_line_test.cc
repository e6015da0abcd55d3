#include "host/session_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"
#include "host/event_loop.h"

namespace tarvance {
namespace {

struct Connection {
  Connection() : loop(clock) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string error;
    line = SessionLine::open(loop, pair[0], error);
    EXPECT_TRUE(line) << error;
  }
  ~Connection() {
    line.reset();
    for (int fd : pair) {
      if (fd >= 0) close(fd);
    }
  }
  std::string read_far(size_t n) {
    std::string got(n, '\0');
    size_t at = 0;
    while (at < n) {
      loop.run_once(loop.now_us() + 1000);
      const ssize_t r = recv(pair[1], got.data() + at, n - at, MSG_DONTWAIT);
      if (r > 0) at += static_cast<size_t>(r);
    }
    return got;
  }

  SimClock clock;
  EventLoop loop;
  int pair[2] = {-1, -1};
  std::unique_ptr<SessionLine> line;
};

// Plain bytes both ways: 0xFF is data, never a telnet command, and nothing is added.
TEST(SessionLine, CarriesPlainBytesBothWays) {
  Connection c;
  const std::string out = "\xFF\xFB\x01 hi\r\n";
  c.line->send_bytes({reinterpret_cast<const uint8_t*>(out.data()), out.size()});
  EXPECT_EQ(c.read_far(out.size()), out);
  const std::string in = "\xFF\xFD\x03Y\r";
  ASSERT_EQ(write(c.pair[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  std::string got;
  c.loop.wait_for(
      [&] {
        uint8_t b;
        while (c.line->receive(b)) got += static_cast<char>(b);
        return got.size() >= in.size();
      },
      c.clock.now_us() + 1000000);
  EXPECT_EQ(got, in);
}

// The carrier is the connection: DCD on while it is open, off once the host closes it; the
// door's DTR drop changes nothing on the connection.
TEST(SessionLine, TheCarrierIsTheConnectionAndDtrNeverClosesIt) {
  Connection c;
  EXPECT_TRUE(c.line->modem_lines().dcd);
  c.line->set_dtr(false);
  c.loop.run_until(c.clock.now_us() + 1000000);
  EXPECT_TRUE(c.line->modem_lines().dcd);
  EXPECT_FALSE(c.line->gone());
  char probe;
  EXPECT_EQ(recv(c.pair[1], &probe, 1, MSG_DONTWAIT), -1);  // still open: nothing, no EOF
  EXPECT_EQ(errno, EAGAIN);
  close(c.pair[1]);
  c.pair[1] = -1;
  c.loop.wait_for([&] { return c.line->gone(); }, c.clock.now_us() + 1000000);
  EXPECT_TRUE(c.line->gone());
  EXPECT_FALSE(c.line->modem_lines().dcd);
}

// The host's own descriptor stays open when the line goes: the line works on a copy.
TEST(SessionLine, LeavesTheHostsDescriptorOpen) {
  Connection c;
  c.line.reset();
  EXPECT_NE(fcntl(c.pair[0], F_GETFD), -1);
  std::string error;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_FALSE(SessionLine::open(c.loop, pipe_fds[0], error));
  EXPECT_NE(error.find("is not a stream socket"), std::string::npos) << error;
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace tarvance
