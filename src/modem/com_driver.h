#pragma once
// The interrupt-driven driver for the 8250 UART of COM1 to COM4: a 128-byte receive ring and a
// 16-byte transmit ring, drained and filled by com_interrupt, with CTS flow control.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// Install errors of com_install.
inline constexpr uint16_t kComBadPort = 1;
inline constexpr uint16_t kComNoHardware = 2;
inline constexpr uint16_t kComAlreadyInstalled = 3;

/// Takes over COM `port` (1 to 4): its interrupt, the rings, 8N1, RTS and OUT2 on with DTR as
/// found, receive and modem-status interrupts. `error` is 0, or 1 (no such port), 2 (no UART
/// answers there) or 3 (already installed).
void com_install(Visit& v, uint16_t port, uint16_t& error);
/// Hands the port back: IER, MCR (with DTR), the IRQ's mask bit and the vector as found.
void com_deinstall(Visit& v);
/// Programs divisor 115200 / speed (speeds below 2 count as 2).
void com_set_speed(Visit& v, uint16_t speed);
/// Word length and parity from the format code (0 is 8N1), 2 stop bits when `stop_bits` is 2.
void com_set_format(Visit& v, uint8_t code, uint8_t stop_bits);
void com_dtr_on(Visit& v);
void com_dtr_off(Visit& v);
/// Whether the modem reports carrier (false when not installed).
bool com_carrier(Visit& v);
/// Whether the modem shows that carrier is gone: false when not installed, and on a line that
/// has never raised DCD, CTS or DSR, whose DCD says nothing.
bool com_carrier_lost(Visit& v);
/// Whether the port's line has gone for good (its server closed the connection), told once:
/// true the first time it is asked after that; false when not installed.
bool com_line_gone(Visit& v);
/// Whether the port's modem lines come by message from a server (RFC 2217, ip232), so that a
/// change of DCD can reach the driver later than the data sent with it.
bool com_lines_by_message(Visit& v);
/// The next received byte; 0 when there is none.
uint8_t com_read_byte(Visit& v);
/// Whether a received byte waits to be read (false when not installed).
bool com_rx_waiting(Visit& v);
/// How long a waiting byte may go without one leaving (CTS held low, or a line that takes
/// nothing) before the line counts as lost.
inline constexpr uint16_t kCtsWaitSeconds = 30;

/// Queues a byte, waiting for room first. A line that has never raised CTS is not held back by
/// it. While a byte waits, Alt-X ends the program, and so do more than kCtsWaitSeconds with no
/// byte leaving (CTS held low, or a line that takes nothing), named on the local screen and in
/// the log.
void com_put_char(Visit& v, uint8_t byte);
/// Waits until the transmit ring is empty, ending as com_put_char does.
void com_wait_tx_empty(Visit& v);
void com_send_string(Visit& v, const Text& text);
bool com_tx_has_room(Visit& v);
bool com_tx_empty(Visit& v);
void com_flush_rx(Visit& v);
void com_flush_tx(Visit& v);
/// The handler on the port's interrupt vector.
void com_interrupt(Visit& v);
/// Installs the driver on the door file's port and speed, or reports why it cannot.
void open_modem_port(Visit& v, uint8_t port, int32_t speed);

}  // namespace tarvance
