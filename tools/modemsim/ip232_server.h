#pragma once
// The simulator's serial port as an ip232 virtual modem, as tcpser offers one: one TCP
// connection from the door's line carrying data with in-band control bytes. FF nn from the
// door carries DTR in bit 0; FF nn to the door carries DCD in bit 0 and RI in bit 1; FF FF is a
// data byte FFh either way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/serial_line.h"
#include "host/socket_stream.h"

namespace tarvance::modemsim {

class Ip232Server {
 public:
  /// Serves `modem` (the line of a simulated modem) on `stream`; `on_closed` runs (inside a
  /// wait) when the door disconnects, after the modem has seen DTR drop with it.
  Ip232Server(std::unique_ptr<SocketStream> stream, SerialLine& modem,
              std::function<void()> on_closed);
  Ip232Server(const Ip232Server&) = delete;
  Ip232Server& operator=(const Ip232Server&) = delete;

  /// Drops the door's connection, as a failing server or network would: closed, or reset.
  void drop_connection(bool reset) { stream_->end(reset); }

 private:
  void from_door(std::string_view bytes);
  void modem_ready();
  void report_lines(bool always);

  std::unique_ptr<SocketStream> stream_;
  SerialLine& modem_;
  std::function<void()> on_closed_;
  bool escape_ = false;  // FF came last from the door
  ModemLines reported_;
};

}  // namespace tarvance::modemsim
