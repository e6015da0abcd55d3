#include "host/ip232_line.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/event_loop.h"

namespace tarvance {
namespace {

constexpr int64_t kTimeoutUs = 5000000;

// The virtual modem's end: a listening socket on 127.0.0.1 and the connection it accepts.
class VirtualModemEnd {
 public:
  VirtualModemEnd() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~VirtualModemEnd() {
    if (peer >= 0) close(peer);
    close(listener);
  }
  void accept_door() { peer = accept(listener, nullptr, nullptr); }
  void send(std::string_view bytes) {
    ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  std::string receive(size_t n, EventLoop& loop) {
    std::string got;
    int64_t deadline = loop.now_us() + kTimeoutUs;
    while (got.size() < n && loop.now_us() < deadline) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char buf[64];
        ssize_t r = recv(peer, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
      } else {
        loop.run_once(loop.now_us() + 10000);
      }
    }
    return got;
  }
  void hang_up() {
    close(peer);
    peer = -1;
  }

  int listener = -1, peer = -1;
  std::string address;
};

class Ip232Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line = Ip232Line::open(loop, modem.address, error);
    ASSERT_TRUE(line) << error;
    modem.accept_door();
    ASSERT_GE(modem.peer, 0);
  }
  bool run_until(const std::function<bool()>& done) {
    return loop.wait_for(done, loop.now_us() + kTimeoutUs);
  }

  RealClock clock;
  EventLoop loop{clock};
  VirtualModemEnd modem;
  std::unique_ptr<Ip232Line> line;
};

TEST_F(Ip232Test, RaisesDtrAtConnectAndSendsItsChanges) {
  EXPECT_EQ(modem.receive(2, loop), "\xFF\x01");
  line->set_dtr(false);
  line->set_dtr(true);
  EXPECT_EQ(modem.receive(4, loop), std::string("\xFF\x00\xFF\x01", 4));
}

TEST_F(Ip232Test, ControlBytesFromTheModemSetCarrierAndRing) {
  EXPECT_TRUE(line->modem_lines().dcd);  // until the modem says otherwise
  EXPECT_TRUE(line->modem_lines().cts);  // the protocol has no CTS
  modem.send(std::string("\xFF\x00", 2));
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  modem.send("\xFF\x02");
  EXPECT_TRUE(run_until([&] { return line->modem_lines().ri; }));
  EXPECT_FALSE(line->modem_lines().dcd);
  modem.send("\xFF\x01");
  EXPECT_TRUE(run_until([&] { return line->modem_lines().dcd && !line->modem_lines().ri; }));
}

TEST_F(Ip232Test, FfDataBytesAreDoubledBothWays) {
  modem.receive(2, loop);
  for (char c : std::string("A\xFF"
                            "B"))
    line->send(static_cast<uint8_t>(c));
  EXPECT_EQ(modem.receive(4, loop),
            "A\xFF\xFF"
            "B");
  // A control byte split from its escape across two packets still counts as one.
  std::string got;
  auto take = [&] {
    uint8_t b;
    while (line->receive(b)) got += static_cast<char>(b);
  };
  modem.send("RING\xFF");
  EXPECT_TRUE(run_until([&] {
    take();
    return got.size() == 4;
  }));
  modem.send(
      std::string("\xFF"
                  "x\xFF",
                  3));
  modem.send(std::string("\x00", 1));
  EXPECT_TRUE(run_until([&] {
    take();
    return !line->modem_lines().dcd;
  }));
  EXPECT_EQ(got, "RING\xFFx");
}

// The UART hands over a batch of bytes at once: its FF bytes are doubled as single bytes are.
TEST_F(Ip232Test, ABatchOfBytesIsSentWithItsFfBytesDoubled) {
  modem.receive(2, loop);
  const std::string batch(
      "\xFF"
      "AT\xFF\xFF"
      "Z",
      6);
  line->send_bytes(std::span(reinterpret_cast<const uint8_t*>(batch.data()), batch.size()));
  EXPECT_EQ(modem.receive(9, loop), std::string("\xFF\xFF"
                                                "AT\xFF\xFF\xFF\xFF"
                                                "Z",
                                                9));
}

// Far more than the line holds arrives while the door takes nothing: the line stops reading
// the socket (the rest waits in the kernel and at the sender), and reads on as the door takes
// what it holds, every byte in order.
TEST_F(Ip232Test, ALongBurstWaitsInTheSocketAndArrivesWholeAsTheDoorTakesIt) {
  std::string burst(1024 * 1024, '\0');
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('a' + i % 26);
  std::thread sender([&] { modem.send(burst); });  // blocks until the door has read it all
  loop.run_until(loop.now_us() + 200000);  // the door is busy elsewhere
  std::string got;
  uint8_t b;
  EXPECT_TRUE(run_until([&] {
    while (line->receive(b)) got += static_cast<char>(b);
    return got.size() >= burst.size();
  }));
  if (got.size() < burst.size()) shutdown(modem.peer, SHUT_RDWR);  // the sender gives up too
  sender.join();
  EXPECT_TRUE(got == burst) << got.size();  // (a diff of a megabyte would not help)
}

TEST_F(Ip232Test, ALostConnectionIsALostCarrier) {
  modem.hang_up();
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  line->send('x');  // dropped, harmlessly
  line->set_dtr(false);
}

}  // namespace
}  // namespace tarvance
