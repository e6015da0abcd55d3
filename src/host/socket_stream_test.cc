#include "host/socket_stream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "host/clock.h"
#include "host/event_loop.h"

namespace tarvance {
namespace {

// A TCP connection closed while input from the far end lies unread there: a bare close() would
// reset it, and the reset throws away what the kernel had not sent yet. Everything written
// reaches the far end all the same, and the connection ends with an orderly end of stream.
TEST(SocketStream, ClosedWithUnreadInputItStillDeliversEverythingWritten) {
  int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&a), &size), 0);

  RealClock clock;
  EventLoop loop{clock};
  std::string error;
  std::unique_ptr<SocketStream> ours =
      SocketStream::connect(loop, "127.0.0.1:" + std::to_string(ntohs(a.sin_port)), error);
  ASSERT_TRUE(ours) << error;
  int far = accept(listening, nullptr, nullptr);
  ASSERT_GE(far, 0);
  close(listening);

  // The far end's words, which our side never reads, and more from us than the kernel holds.
  ASSERT_EQ(send(far, "NO CARRIER\r\n", 12, 0), 12);
  std::string written(8 * 1024 * 1024, '\0');
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>('a' + i % 26);
  ours->write(written);
  ASSERT_GT(ours->queued(), 0u);  // part of it still waits in the stream

  std::string received;
  int last = 0, last_errno = 0;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = recv(far, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
    last = static_cast<int>(n);
    last_errno = errno;
  });
  ours.reset();
  reader.join();
  close(far);
  EXPECT_EQ(last, 0) << "the connection was reset: " << std::strerror(last_errno);
  EXPECT_EQ(received.size(), written.size());
  EXPECT_TRUE(received == written);  // (a diff of 8 MiB would not help)
}

// A far end that has stopped reading does not hold the close, and with it the whole program,
// for the full second: the close gives up once no byte has moved for a moment.
TEST(SocketStream, ClosedTowardsAFarEndThatStoppedReadingItDoesNotWaitOutTheSecond) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<SocketStream> ours = SocketStream::adopt(loop, fds[0]);
  ours->write(std::string(8 * 1024 * 1024, 'x'));
  ASSERT_GT(ours->queued(), 0u);
  const int64_t start_us = clock.now_us();
  ours.reset();
  // A bound far above the give-up time, well below the second it would otherwise take.
  EXPECT_LT(clock.now_us() - start_us, 800000);
  close(fds[1]);
}

}  // namespace
}  // namespace tarvance
