#pragma once
// The caller's session with the BBS, as a Telnet client on the BBS's telnet port: the caller's
// bytes go to the BBS and the BBS's come back, with IAC doubled both ways and plain Telnet's
// CR NUL where BINARY is not agreed. The BBS learns what a dial-up front end can tell it: the
// caller's number from caller ID by SEND-LOCATION (RFC 779), as Synchronet's SEXPOTS sends it,
// and the caller's speed by TERMINAL-SPEED (RFC 1079) when the BBS asks for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance::frontend {

class BbsSession {
 public:
  /// What the front end knows of the caller.
  struct Caller {
    uint32_t speed = 0;  // from the modem's CONNECT line
    std::string number;  // from caller ID; empty when unknown
    std::string name;    // from caller ID; empty when unknown
    /// The location the BBS is sent: the number, then the name after a blank, as SEXPOTS
    /// sends them; empty without caller ID.
    std::string location() const;
  };

  /// Speaks Telnet to the BBS over `stream` (just connected).
  BbsSession(std::unique_ptr<SocketStream> stream, Caller caller);
  BbsSession(const BbsSession&) = delete;
  BbsSession& operator=(const BbsSession&) = delete;

  /// `on_data` gets the BBS's data bytes, one batch for each that arrived; `on_closed` runs
  /// once when the BBS ends the session. Both run inside a wait.
  void set_handlers(std::function<void(std::string_view)> on_data, std::function<void()> on_closed);
  /// Sends the caller's bytes to the BBS.
  void send(std::string_view bytes);
  /// Bytes on their way to the BBS that its connection has not taken yet.
  size_t queued() const { return stream_->queued(); }
  /// Stops, or resumes, reading what the BBS sends: TCP then holds the BBS back.
  void pause_reading(bool paused) { stream_->pause_reading(paused); }
  bool connected() const { return stream_->connected(); }

 private:
  void subnegotiation(std::string_view sb);
  void options_changed();
  void data(uint8_t byte);

  std::unique_ptr<SocketStream> stream_;
  Caller caller_;
  TelnetConnection telnet_;
  std::function<void(std::string_view)> on_data_;
  std::function<void()> on_closed_;
  std::string batch_;  // the BBS's data bytes of the batch being read
  bool after_cr_ = false;
  bool location_sent_ = false;
};

}  // namespace tarvance::frontend
