#pragma once
// The modem as the dial watch sees it, for the front end's tests and fuzz targets: it keeps
// every byte that reaches it, and its carrier is what the test says.

#include <string>

#include "host/serial_line.h"

namespace tarvance::frontend {

class ModemEnd : public SerialLine {
 public:
  bool receive(uint8_t&) override { return false; }
  void send(uint8_t byte) override { got += static_cast<char>(byte); }
  void set_dtr(bool) override {}
  void set_rts(bool) override {}
  void set_speed(uint32_t) override {}
  void set_format(const LineFormat&) override {}
  ModemLines modem_lines() const override { return ModemLines{carrier, true, true, false}; }

  std::string got;  // every byte that reached it
  bool carrier = false;
};

}  // namespace tarvance::frontend
