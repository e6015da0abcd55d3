// The driver before the UART exists: never installed, so every operation does what it does for
// a driver that is not installed.

#include "modem/com_driver.h"

#include "control/visit.h"

namespace tarvance {

void com_install(Visit&, uint16_t, uint16_t& error) { error = 2; }
void com_deinstall(Visit&) {}
void com_set_speed(Visit&, uint16_t) {}
void com_set_format(Visit&, uint8_t, uint8_t) {}
void com_dtr_on(Visit&) {}
void com_dtr_off(Visit&) {}
bool com_carrier(Visit&) { return false; }
uint8_t com_read_byte(Visit&) { return 0; }
void com_put_char(Visit&, uint8_t) {}
void com_send_string(Visit& v, const Text& text) {
  for (int i = 1; i <= text.length(); ++i) com_put_char(v, text.at(i));
}
bool com_tx_has_room(Visit&) { return true; }
bool com_tx_empty(Visit&) { return true; }
void com_flush_rx(Visit&) {}
void com_flush_tx(Visit&) {}
void open_modem_port(Visit&, uint8_t, int32_t) {}

}  // namespace tarvance
