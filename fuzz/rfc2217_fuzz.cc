// What an RFC 2217 server sends, any bytes, to the door's client over a real socket, cut into
// chunks of 1 to 16 bytes (the input's first byte gives the size and which of the client's
// own calls come between chunks). Checked: the data bytes the line delivers are exactly those
// of the stream with the Telnet commands taken out and IAC IAC made one 0xFF; the modem lines
// are those of the last NOTIFY-MODEMSTATE; the client's own data reaches the server with 0xFF
// doubled; its answers stay in proportion to what it was sent (no negotiation loop); and a
// closed connection reads as a lost carrier.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fuzz_target.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/rfc2217_line.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance::fuzzing {
namespace {

// A Telnet stream taken apart independently of the client: its data bytes and the modem state
// of its last NOTIFY-MODEMSTATE. A subnegotiation longer than the client keeps counts for
// nothing.
struct Decoded {
  std::string data;
  ModemLines lines{true, true, true, false};
};

Decoded decode(std::string_view stream) {
  Decoded out;
  enum { kData, kIac, kVerb, kSb, kSbIac } state = kData;
  std::string sb;
  bool too_long = false;
  auto keep = [&](char ch) {
    if (sb.size() < TelnetConnection::kMaxSubnegotiation) {
      sb += ch;
    } else {
      too_long = true;
    }
  };
  for (char ch : stream) {
    uint8_t b = static_cast<uint8_t>(ch);
    switch (state) {
      case kData:
        if (b == 0xFF) {
          state = kIac;
        } else {
          out.data += ch;
        }
        break;
      case kIac:
        state = kData;
        if (b == 0xFF) {
          out.data += ch;
        } else if (b == 0xFA) {
          sb.clear();
          too_long = false;
          state = kSb;
        } else if (b >= 0xFB) {
          state = kVerb;
        }
        break;
      case kVerb:
        state = kData;
        break;
      case kSb:
        if (b == 0xFF) {
          state = kSbIac;
        } else {
          keep(ch);
        }
        break;
      case kSbIac:
        if (b == 0xFF) {
          keep(ch);
          state = kSb;
          break;
        }
        state = kData;
        if (b == 0xF0 && !too_long && sb.size() >= 3 && static_cast<uint8_t>(sb[0]) == 44 &&
            static_cast<uint8_t>(sb[1]) == 107) {
          uint8_t m = static_cast<uint8_t>(sb[2]);
          out.lines = ModemLines{(m & 0x80) != 0, (m & 0x10) != 0, (m & 0x20) != 0,
                                 (m & 0x40) != 0};
        }
        break;
    }
  }
  return out;
}

size_t pending(int fd) {
  int n = 0;
  ioctl(fd, FIONREAD, &n);
  return static_cast<size_t>(n);
}

void rfc2217_one(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t chunk = (data[0] & 0x0F) + 1;
  const uint8_t calls = data[0] >> 4;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
  SimClock clock;
  EventLoop loop(clock);
  std::unique_ptr<Rfc2217Line> line = Rfc2217Line::over(SocketStream::adopt(loop, fds[0]));
  const int server = fds[1];

  std::string received, answers, sent;
  auto settle = [&] {
    for (int i = 0; i < 64 && pending(fds[0]) > 0; ++i) loop.run_once(loop.now_us() + 1000);
    uint8_t b;
    while (line->receive(b)) received += static_cast<char>(b);
    char buf[4096];
    ssize_t n;
    while ((n = recv(server, buf, sizeof buf, MSG_DONTWAIT)) > 0) answers.append(buf, n);
  };
  settle();
  const size_t opening = answers.size();

  size_t index = 0;
  for (size_t at = 0; at < stream.size(); at += chunk, ++index) {
    std::string_view piece = stream.substr(at, chunk);
    FUZZ_CHECK(send(server, piece.data(), piece.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(piece.size()));
    settle();
    if ((calls & 1) && index % 3 == 0) {
      for (uint8_t b : {uint8_t{0xFF}, static_cast<uint8_t>(index)}) {
        line->send(b);
        sent += static_cast<char>(b);
      }
    }
    if ((calls & 2) && index % 5 == 1) line->set_dtr(index % 2 == 0);
    if ((calls & 4) && index % 7 == 2) line->set_speed(static_cast<uint32_t>(index) * 0x01FF00FF);
    if ((calls & 8) && index % 11 == 3) line->set_format(LineFormat{7, Parity::kEven, 2});
  }
  settle();

  Decoded want = decode(stream);
  FUZZ_CHECK(received == want.data);
  FUZZ_CHECK(line->modem_lines() == want.lines);
  // Every request of three bytes earns at most one answer of three, and each of the client's
  // own commands is a few bytes.
  FUZZ_CHECK(answers.size() <= opening + 256 + stream.size() + 16 * (index + 1));
  FUZZ_CHECK(decode(answers).data == sent);

  close(server);
  for (int i = 0; i < 8; ++i) loop.run_once(loop.now_us() + 1000);
  FUZZ_CHECK(!line->modem_lines().dcd && line->modem_lines().cts);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(rfc2217, tarvance::fuzzing::rfc2217_one)
