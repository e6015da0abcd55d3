#pragma once
// The caller's connection as a serial line: the socket the host hands the door for a caller
// who came over TCP (Synchronet's %h with the Socket I/O method, TARVANCE_SESSION_SOCKET),
// wired to the door file's COM port when the caller has no modem line. The host has done the
// telnet protocol and the caller's terminal already, so plain bytes go both ways. The carrier
// is the connection: DCD, CTS and DSR are on while it is open and DCD drops when the host
// closes it (the caller hung up). DTR is the door's alone: dropping it never closes the
// connection, since the caller's session is the host's to end.

#include <memory>
#include <span>
#include <string>

#include "host/socket_line.h"

namespace tarvance {

class EventLoop;

class SessionLine : public SocketLine {
 public:
  /// The line over a copy of descriptor `fd` (the host keeps its own, which is left open and
  /// as it was but for O_NONBLOCK, shared by the copies). Null with the reason in `error` when
  /// `fd` is no connected stream socket.
  static std::unique_ptr<SessionLine> open(EventLoop& loop, int fd, std::string& error);

  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override { dtr_ = on; }
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}  // a connection has no speed or format to set
  void set_format(const LineFormat&) override {}
  std::optional<bool> dtr_found() const override { return true; }
  std::optional<bool> rts_found() const override { return true; }
  /// The lines are the connection's state, known at once.
  bool modem_lines_by_message() const override { return false; }

  /// DTR as the door last set it (it changes nothing on the connection).
  bool dtr() const { return dtr_; }

 private:
  explicit SessionLine(std::unique_ptr<SocketStream> stream);
  void decode(std::string_view bytes) override;

  bool dtr_ = true;
};

}  // namespace tarvance
