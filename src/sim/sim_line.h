#pragma once
// The simulated serial line of the tests: a UART's line side wired straight to an in-process
// Hayes modem running on the same event loop (and so on simulated time).

#include <optional>

#include "sim/hayes_modem.h"
#include "sim/modem_line.h"

namespace tarvance {

class SimLine : public ModemLine<HayesModem> {
 public:
  using ModemLine::ModemLine;

  /// The host left DTR and RTS on for the caller.
  std::optional<bool> dtr_found() const override { return modem_.dtr(); }
  std::optional<bool> rts_found() const override { return true; }
  bool modem_lines_by_message() const override { return by_message_; }
  /// Makes the line count as one whose modem lines come by message, as over RFC 2217.
  void set_modem_lines_by_message(bool by_message) { by_message_ = by_message; }

 private:
  bool by_message_ = false;
};

}  // namespace tarvance
