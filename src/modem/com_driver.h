#pragma once
// The interrupt-driven driver for the 8250 UART of COM1 to COM4: a 128-byte receive ring and a
// 16-byte transmit ring, drained and filled by com_interrupt, with CTS flow control.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

void com_install(Visit& v, uint16_t port, uint16_t& error);
void com_deinstall(Visit& v);
void com_set_speed(Visit& v, uint16_t speed);
void com_set_format(Visit& v, uint8_t code, uint8_t stop_bits);
void com_dtr_on(Visit& v);
void com_dtr_off(Visit& v);
bool com_carrier(Visit& v);
uint8_t com_read_byte(Visit& v);
void com_put_char(Visit& v, uint8_t byte);
void com_send_string(Visit& v, const Text& text);
bool com_tx_has_room(Visit& v);
bool com_tx_empty(Visit& v);
void com_flush_rx(Visit& v);
void com_flush_tx(Visit& v);
/// Installs the driver on the door file's port and speed, or reports why it cannot.
void open_modem_port(Visit& v, uint8_t port, int32_t speed);

}  // namespace tarvance
