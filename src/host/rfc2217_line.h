#pragma once
// A serial port reached over the network by Telnet with the COM-PORT-CONTROL option
// (rfc2217://HOST:PORT), as ser2net and similar servers offer it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/serial_line.h"
#include "host/socket_line.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance {

class EventLoop;

class Rfc2217Line : public SocketLine {
 public:
  /// Connects to "HOST:PORT" and opens the Telnet negotiation; null with the reason in
  /// `error`.
  static std::unique_ptr<Rfc2217Line> open(EventLoop& loop, std::string_view host_port,
                                           std::string& error);
  /// Speaks the protocol over a connection that is already open.
  static std::unique_ptr<Rfc2217Line> over(std::unique_ptr<SocketStream> stream);

  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_speed(uint32_t bits_per_second) override;
  void set_format(const LineFormat& format) override;

  /// Whether the server agreed to COM-PORT-OPTION in either direction.
  bool com_port_agreed() const { return com_port_agreed_; }

 private:
  explicit Rfc2217Line(std::unique_ptr<SocketStream> stream);
  void decode(std::string_view bytes) override;
  void options_changed();
  void subnegotiation(std::string_view sb);
  void send_command(uint8_t command, std::string_view value);

  TelnetConnection telnet_;
  bool com_port_agreed_ = false;
  // COM-PORT commands (command byte and value) held until the server agrees.
  std::vector<std::pair<uint8_t, std::string>> pending_commands_;
};

}  // namespace tarvance
