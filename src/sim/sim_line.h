#pragma once
// The simulated serial line of the tests: a UART's line side wired straight to an in-process
// Hayes modem running on the same event loop (and so on simulated time).

#include <memory>

#include "host/serial_line.h"
#include "sim/hayes_modem.h"

namespace tarvance {

class SimLine : public SerialLine {
 public:
  SimLine(EventLoop& loop, HayesModemOptions options);

  HayesModem& modem() { return modem_; }

  bool receive(uint8_t& byte) override { return modem_.read_byte(byte); }
  void send(uint8_t byte) override { modem_.dte_byte(byte); }
  void set_dtr(bool on) override { modem_.set_dtr(on); }
  void set_rts(bool on) override { modem_.set_rts(on); }
  void set_speed(uint32_t bits_per_second) override { modem_.set_dte_speed(bits_per_second); }
  void set_format(const LineFormat& format) override { modem_.set_dte_format(format); }
  ModemLines modem_lines() const override { return modem_.lines(); }
  /// The host left DTR and RTS on for the caller.
  std::optional<bool> dtr_found() const override { return modem_.dtr(); }
  std::optional<bool> rts_found() const override { return true; }
  bool modem_lines_by_message() const override { return by_message_; }
  /// Makes the line count as one whose modem lines come by message, as over RFC 2217.
  void set_modem_lines_by_message(bool by_message) { by_message_ = by_message; }

 private:
  HayesModem modem_;
  bool by_message_ = false;
};

}  // namespace tarvance
