#pragma once
// A TCP port that takes connections inside the event loop, for the servers of the tools (the
// modem simulator's RFC 2217 port and its caller's terminal port), or a local (Unix-domain)
// stream socket (the front end's lending socket).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/socket_stream.h"

namespace tarvance {

class EventLoop;

class SocketListener {
 public:
  /// Listens on `host` (a numeric address such as 127.0.0.1) and `port`; port 0 lets the
  /// system choose one (see port()). Null with the reason in `error`.
  static std::unique_ptr<SocketListener> listen(EventLoop& loop, const std::string& host,
                                                uint16_t port, std::string& error);
  /// Listens on a new local stream socket at `path`, made with mode 0600 for its owner to
  /// open up; port() is then 0. Null with the reason in `error` (EADDRINUSE when a file is
  /// there already).
  static std::unique_ptr<SocketListener> listen_local(EventLoop& loop, const std::string& path,
                                                      std::string& error);
  ~SocketListener();
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  /// The port it listens on (0 for a local socket).
  uint16_t port() const { return port_; }
  /// Called, inside a wait, with each connection taken.
  void set_on_accept(std::function<void(std::unique_ptr<SocketStream>)> on_accept) {
    on_accept_ = std::move(on_accept);
  }

 private:
  SocketListener(EventLoop& loop, int fd, uint16_t port);
  void on_ready();

  EventLoop& loop_;
  int fd_;
  uint16_t port_;
  int watch_id_ = 0;
  std::function<void(std::unique_ptr<SocketStream>)> on_accept_;
};

}  // namespace tarvance
