#pragma once
// The BBS's end of a session, for the front end's tests: a Telnet server at the other end of a
// socket pair that agrees to the options a test names, keeps everything the front end sent
// (as sent, as data, and its subnegotiations), and sends what the test tells it to.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_loop.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance::frontend {

class BbsPeer {
 public:
  /// Takes the BBS's end `fd`; the BBS agrees to the options `agrees` names, both ways.
  BbsPeer(EventLoop& loop, int fd, std::function<bool(uint8_t)> agrees)
      : stream_(SocketStream::adopt(loop, fd)),
        telnet_(TelnetConnection::Handlers{
                    [this](std::string_view b) { stream_->write(b); },
                    [this](uint8_t b) { data += static_cast<char>(b); },
                    [this](std::string_view sb) { subnegotiations.emplace_back(sb); }, nullptr},
                agrees, agrees) {
    stream_->set_handlers(
        [this](std::string_view bytes) {
          raw += bytes;
          telnet_.receive(bytes);
        },
        [this] { closed = true; });
  }

  /// A socket pair: the front end's end as a stream, and the BBS at the other in `peer`.
  static std::unique_ptr<SocketStream> pair(EventLoop& loop, std::unique_ptr<BbsPeer>& peer,
                                            std::function<bool(uint8_t)> agrees) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
      return nullptr;
    peer = std::make_unique<BbsPeer>(loop, fds[1], std::move(agrees));
    return SocketStream::adopt(loop, fds[0]);
  }

  /// Data for the caller, IAC doubled.
  void send(std::string_view bytes) { telnet_.send_data(bytes); }
  /// Bytes exactly as given (commands, or data with IAC already doubled).
  void send_raw(std::string_view bytes) { stream_->write(bytes); }
  TelnetConnection& telnet() { return telnet_; }
  SocketStream& stream() { return *stream_; }

  std::string raw;   // every byte from the front end
  std::string data;  // its data bytes
  std::vector<std::string> subnegotiations;
  bool closed = false;

 private:
  std::unique_ptr<SocketStream> stream_;
  TelnetConnection telnet_;
};

}  // namespace tarvance::frontend
