#pragma once
// A serial port reached over the network by Telnet with the COM-PORT-CONTROL option
// (rfc2217://HOST:PORT), as ser2net and similar servers offer it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/serial_line.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance {

class EventLoop;

class Rfc2217Line : public SerialLine {
 public:
  /// Connects to "HOST:PORT" and opens the Telnet negotiation; null with the reason in
  /// `error`.
  static std::unique_ptr<Rfc2217Line> open(EventLoop& loop, std::string_view host_port,
                                           std::string& error);
  /// Speaks the protocol over a connection that is already open.
  static std::unique_ptr<Rfc2217Line> over(std::unique_ptr<SocketStream> stream);

  bool receive(uint8_t& byte) override;
  bool ready_to_send() override;
  void send(uint8_t byte) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_speed(uint32_t bits_per_second) override;
  void set_format(const LineFormat& format) override;
  ModemLines modem_lines() const override { return lines_; }

  /// Whether the server agreed to COM-PORT-OPTION in either direction.
  bool com_port_agreed() const { return com_port_agreed_; }
  bool connected() const { return stream_->connected(); }

 private:
  explicit Rfc2217Line(std::unique_ptr<SocketStream> stream);
  void on_data(std::string_view bytes);
  void on_closed();
  void options_changed();
  void subnegotiation(std::string_view sb);
  void send_command(uint8_t command, std::string_view value);

  std::unique_ptr<SocketStream> stream_;
  TelnetConnection telnet_;
  std::deque<uint8_t> received_;
  ModemLines lines_;
  bool com_port_agreed_ = false;
  // COM-PORT commands (command byte and value) held until the server agrees.
  std::vector<std::pair<uint8_t, std::string>> pending_commands_;
  bool line_changed_ = false;
};

}  // namespace tarvance
