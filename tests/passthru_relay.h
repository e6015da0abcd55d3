#pragma once
// Synchronet's passthru relay, for the host tests (../shared/notes/hosts.md, "%h is not the
// caller's connection"): for a door run with the Socket I/O method Synchronet makes a loopback
// socket pair of its own, listening on 127.0.0.1 at a free port, connecting to it and
// accepting, and hands the door the accepted end as %h. What the door writes there Synchronet
// copies to the caller, and what the caller sends to the door. The door cannot learn the
// caller's connection from that socket: its peer is Synchronet's own end.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/event_loop.h"
#include "host/socket_stream.h"

namespace tarvance::testing {

class PassthruRelay {
 public:
  /// Makes the pair; `to_caller` takes the door's bytes as they come (for the caller's
  /// session). Null with the reason in `error`.
  static std::unique_ptr<PassthruRelay> open(EventLoop& loop,
                                             std::function<void(std::string_view)> to_caller,
                                             std::string& error);
  ~PassthruRelay();
  PassthruRelay(const PassthruRelay&) = delete;
  PassthruRelay& operator=(const PassthruRelay&) = delete;

  /// The accepted end, which the door is handed (%h); the relay keeps it open, as Synchronet
  /// keeps its own copy.
  int door_socket() const { return door_fd_; }
  /// The caller's bytes, for the door.
  void from_caller(std::string_view bytes) { relay_->write(bytes); }
  /// The caller drops the call. Whether Synchronet then closes its end of the pair or leaves
  /// it open until the door ends has not been measured (Synchronet cannot be built here), so
  /// the stand-in does either: with `relay_closes` the door reads the end of its stream.
  void caller_hangs_up(bool relay_closes) {
    if (relay_closes) relay_->end(false);
  }
  /// Everything the door has written.
  const std::string& from_door() const { return from_door_; }

 private:
  PassthruRelay(std::unique_ptr<SocketStream> relay, int door_fd)
      : relay_(std::move(relay)), door_fd_(door_fd) {}

  std::unique_ptr<SocketStream> relay_;  // Synchronet's end of the pair, which connected
  int door_fd_;
  std::string from_door_;
};

}  // namespace tarvance::testing
