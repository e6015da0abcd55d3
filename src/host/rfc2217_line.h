#pragma once
// A serial port reached over the network by Telnet with the COM-PORT-CONTROL option
// (rfc2217://HOST:PORT), as ser2net and similar servers offer it.

#include <cstdint>
#include <functional>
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
  /// How long the server has to agree to COM-PORT-OPTION. Until it does, the line cannot
  /// drop DTR (the door could not hang up), so a server that never does counts as a line
  /// that has gone: its modem lines read as a lost connection's, and the host's log says why.
  static constexpr int64_t kAgreeTimeoutMs = 5000;

  /// Connects to "HOST:PORT" and opens the Telnet negotiation; null with the reason in
  /// `error`. A `signature` names the client to the server (SIGNATURE) as soon as the server
  /// agrees to COM-PORT-OPTION, before any other command; empty, none is sent.
  static std::unique_ptr<Rfc2217Line> open(EventLoop& loop, std::string_view host_port,
                                           std::string& error, std::string_view signature = {});
  /// Speaks the protocol over a connection that is already open; `name` names the server in
  /// what the line reports.
  static std::unique_ptr<Rfc2217Line> over(std::unique_ptr<SocketStream> stream,
                                           std::string name = "the RFC 2217 server",
                                           std::string_view signature = {});
  ~Rfc2217Line() override;

  void send(uint8_t byte) override;
  void send_bytes(std::span<const uint8_t> bytes) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_speed(uint32_t bits_per_second) override;
  void set_format(const LineFormat& format) override;

  /// Whether the server agreed to COM-PORT-OPTION in either direction.
  bool com_port_agreed() const { return com_port_agreed_; }
  /// `on_signature` hears, inside a wait, the text of each SIGNATURE the server sends (a lending
  /// front end's challenge or refusal, see host/lending.h); unset, they are ignored.
  void set_on_server_signature(std::function<void(std::string_view)> on_signature) {
    on_server_signature_ = std::move(on_signature);
  }

 private:
  Rfc2217Line(std::unique_ptr<SocketStream> stream, std::string name, std::string_view signature);
  void decode(std::string_view bytes) override;
  void options_changed();
  void give_up_on_agreement();
  void subnegotiation(std::string_view sb);
  void send_command(uint8_t command, std::string_view value);

  TelnetConnection telnet_;
  std::string name_;
  bool com_port_agreed_ = false;
  uint64_t agree_timer_ = 0;
  std::function<void(std::string_view)> on_server_signature_;
  // COM-PORT commands (command byte and value) held until the server agrees.
  std::vector<std::pair<uint8_t, std::string>> pending_commands_;
};

}  // namespace tarvance
