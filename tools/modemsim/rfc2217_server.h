#pragma once
// The simulator's serial port as an RFC 2217 server: one Telnet connection from the door's
// line, whose data and COM-PORT commands drive the DTE side of a HayesModem, and whose modem
// state (DCD, CTS, DSR, RI) is reported back with NOTIFY-MODEMSTATE whenever it changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/socket_stream.h"
#include "host/telnet.h"
#include "sim/hayes_modem.h"

namespace tarvance::modemsim {

class Rfc2217Server {
 public:
  /// Serves `modem` on `stream`; `on_closed` runs (inside a wait) when the door disconnects.
  Rfc2217Server(std::unique_ptr<SocketStream> stream, HayesModem& modem,
                std::function<void()> on_closed);
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  bool connected() const { return stream_->connected(); }
  /// Drops the door's connection, as a failing server or network would: closed, or reset.
  void drop_connection(bool reset) { stream_->end(reset); }
  /// What the client asked for with SET-CONTROL (1 none, 2 XON/XOFF, 3 RTS/CTS).
  uint8_t flow_control() const { return flow_control_; }
  /// The speed the client set, in bit/s.
  uint32_t speed() const { return speed_; }

 private:
  void subnegotiation(std::string_view sb);
  void com_port_agreed();
  void command(uint8_t code, std::string_view value);
  void answer(uint8_t code, std::string_view value);
  void answer_byte(uint8_t code, uint8_t value);
  void modem_ready();
  uint8_t modem_state() const;
  void report_modem_state(bool always);

  std::unique_ptr<SocketStream> stream_;
  HayesModem& modem_;
  TelnetConnection telnet_;
  std::function<void()> on_closed_;
  uint32_t speed_ = 2400;
  uint8_t data_size_ = 8, parity_ = 1, stop_size_ = 1;
  uint8_t flow_control_ = 1;
  bool dtr_ = true, rts_ = true;
  uint8_t modem_mask_ = 0xFF, line_mask_ = 0;
  bool suspended_ = false;
  bool com_port_ = false;
  ModemLines reported_;
};

}  // namespace tarvance::modemsim
