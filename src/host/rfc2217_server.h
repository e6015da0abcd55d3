#pragma once
// A serial port served to one client over Telnet with COM-PORT-CONTROL (RFC 2217): the
// client's data and COM-PORT commands drive the port (its bytes, DTR, RTS, speed and format),
// and the port's modem lines (DCD, CTS, DSR, RI) are reported back with NOTIFY-MODEMSTATE
// whenever they change. The port is any SerialLine: the modem simulator serves its simulated
// modem this way, and the front end the modem's real line that it lends a door.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/serial_line.h"
#include "host/socket_stream.h"
#include "host/telnet.h"

namespace tarvance {

class Rfc2217Server {
 public:
  /// How the port stands when the client connects: what the client's queries are answered
  /// with until it sets them itself.
  struct PortSettings {
    std::string signature;  // the answer to a SIGNATURE query
    uint32_t speed = 2400;
    LineFormat format;
    bool dtr = true;
    bool rts = true;
  };

  /// Serves `port` on `stream`, taking the port's listener for as long as it lives;
  /// `on_closed` runs (inside a wait) when the client has disconnected and what it sent before
  /// has gone to the port (given up after 5 s).
  Rfc2217Server(std::unique_ptr<SocketStream> stream, SerialLine& port, PortSettings settings,
                std::function<void()> on_closed);
  /// A server held without a port until admit(): it takes part in the Telnet negotiation and
  /// answers a SIGNATURE query with `signature`, but the client's other COM-PORT commands and
  /// its data wait (bounded; beyond that the client is not read), and nothing is reported. A
  /// held client's leaving is reported at once, what it sent dropped.
  static std::unique_ptr<Rfc2217Server> held(std::unique_ptr<SocketStream> stream,
                                             std::string signature,
                                             std::function<void()> on_closed);
  /// Lets go of the port's listener; bytes the port had not taken yet are dropped.
  ~Rfc2217Server();
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  /// `on_signature` hears, inside a wait, the text of each SIGNATURE with which the client
  /// names itself.
  void set_on_signature(std::function<void(std::string_view)> on_signature) {
    on_signature_ = std::move(on_signature);
  }
  /// From now on `on_closed` runs in place of the one given at the start.
  void set_on_closed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }
  /// Sends the client a SIGNATURE of the server's own, unasked (a lending front end's challenge
  /// or refusal).
  void send_signature(std::string_view text);
  /// Gives a held client `port`, standing as `settings` say: its lines are reported, the
  /// commands that waited are applied in the order they came, then the data that waited goes
  /// to the port. Nothing for a server that is not held.
  void admit(SerialLine& port, PortSettings settings);

  bool connected() const { return stream_->connected(); }
  /// Drops the client's connection, as a failing server or network would: closed, or reset.
  void drop_connection(bool reset) { stream_->end(reset); }
  /// The speed in force, in bit/s: as the port stood, or as the client set it.
  uint32_t speed() const { return settings_.speed; }
  /// The format in force.
  const LineFormat& format() const { return settings_.format; }

 private:
  Rfc2217Server(std::unique_ptr<SocketStream> stream, SerialLine* port, PortSettings settings,
                std::function<void()> on_closed);
  void take_settings();
  void subnegotiation(std::string_view sb);
  void com_port_command(uint8_t code, std::string_view value);
  void com_port_agreed();
  void command(uint8_t code, std::string_view value);
  void answer(uint8_t code, std::string_view value);
  void answer_byte(uint8_t code, uint8_t value);
  void control_line(uint8_t value, uint8_t query, bool& state, void (SerialLine::*set)(bool));
  void from_client(uint8_t byte);
  void to_port();
  void port_ready();
  void wait_for_room();
  void client_left();
  void report_left();
  uint8_t modem_state() const;
  void report_modem_state(bool always);

  std::unique_ptr<SocketStream> stream_;
  SerialLine* port_;  // null while held
  PortSettings settings_;
  TelnetConnection telnet_;
  std::function<void()> on_closed_;
  std::function<void(std::string_view)> on_signature_;
  bool held_;
  std::vector<std::pair<uint8_t, std::string>> held_commands_;  // code and value
  uint8_t parity_ = 1, stop_size_ = 1;
  uint8_t flow_control_ = 1;
  uint8_t modem_mask_ = 0xFF, line_mask_ = 0;
  bool suspended_ = false;
  bool com_port_ = false;
  ModemLines reported_;
  std::string to_port_;  // from the client, waiting for the port to take it
  // A command that came while data waited: applied once the first `after` bytes have gone.
  struct WaitingCommand {
    size_t after;
    uint8_t code;
    std::string value;
  };
  std::deque<WaitingCommand> waiting_commands_;
  bool in_to_port_ = false;
  bool left_ = false, left_reported_ = false;  // the client has closed its connection
  uint64_t room_timer_ = 0, drain_timer_ = 0, left_timer_ = 0;
};

}  // namespace tarvance
