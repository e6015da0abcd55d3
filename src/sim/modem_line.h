#pragma once
// A simulated modem as the line of a serial port: what a UART, the RFC 2217 server, the ip232
// server or the modem simulator's pseudo-terminal is wired to. The modem's DTE side is bytes
// and line states; the line passes them through and wakes its reader when a byte is ready.

#include <cstdint>
#include <utility>

#include "host/serial_line.h"

namespace tarvance {

class EventLoop;

template <class Modem>
class ModemLine : public SerialLine {
 public:
  template <class Options>
  ModemLine(EventLoop& loop, Options options) : modem_(loop, std::move(options)) {
    modem_.set_listener([this] { notify(); });
  }

  Modem& modem() { return modem_; }

  bool receive(uint8_t& byte) override { return modem_.read_byte(byte); }
  void send(uint8_t byte) override { modem_.dte_byte(byte); }
  void set_dtr(bool on) override { modem_.set_dtr(on); }
  void set_rts(bool on) override { modem_.set_rts(on); }
  void set_speed(uint32_t bits_per_second) override { modem_.set_dte_speed(bits_per_second); }
  void set_format(const LineFormat& format) override { modem_.set_dte_format(format); }
  ModemLines modem_lines() const override { return modem_.lines(); }

 protected:
  Modem modem_;
};

}  // namespace tarvance
