#pragma once
// The 8250 UART of one PC serial port: its registers at the port's base address, the divisor
// latch, the interrupt identification with its priorities, the modem control and status lines
// with their delta bits, OUT2 gating the interrupt line, and transmission paced at the
// programmed speed. Its line side is a SerialLine.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/serial_line.h"

namespace tarvance {

class EventLoop;

namespace uart {
// Register offsets from the base address.
inline constexpr uint8_t kData = 0;  // RBR (read), THR (write); DLL with DLAB
inline constexpr uint8_t kIer = 1;   // DLM with DLAB
inline constexpr uint8_t kIir = 2;   // FCR on write (no FIFO here: ignored)
inline constexpr uint8_t kLcr = 3;
inline constexpr uint8_t kMcr = 4;
inline constexpr uint8_t kLsr = 5;
inline constexpr uint8_t kMsr = 6;
inline constexpr uint8_t kScr = 7;

inline constexpr uint8_t kIerRdi = 0x01;   // received data available
inline constexpr uint8_t kIerThri = 0x02;  // transmit holding register empty
inline constexpr uint8_t kIerRlsi = 0x04;  // receiver line status
inline constexpr uint8_t kIerMsi = 0x08;   // modem status

inline constexpr uint8_t kIirNoInt = 0x01;
inline constexpr uint8_t kIirMsi = 0x00;
inline constexpr uint8_t kIirThri = 0x02;
inline constexpr uint8_t kIirRdi = 0x04;
inline constexpr uint8_t kIirRlsi = 0x06;

inline constexpr uint8_t kLcrStop2 = 0x04;
inline constexpr uint8_t kLcrParity = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;  // divisor latch access

inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // gates the interrupt line on a PC
inline constexpr uint8_t kMcrLoop = 0x10;

inline constexpr uint8_t kLsrDr = 0x01;    // data ready
inline constexpr uint8_t kLsrOe = 0x02;    // overrun
inline constexpr uint8_t kLsrPe = 0x04;    // parity error
inline constexpr uint8_t kLsrFe = 0x08;    // framing error
inline constexpr uint8_t kLsrBi = 0x10;    // break
inline constexpr uint8_t kLsrThre = 0x20;  // transmit holding register empty
inline constexpr uint8_t kLsrTemt = 0x40;  // transmitter empty

inline constexpr uint8_t kMsrDcts = 0x01;
inline constexpr uint8_t kMsrDdsr = 0x02;
inline constexpr uint8_t kMsrTeri = 0x04;  // trailing edge of ring
inline constexpr uint8_t kMsrDdcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kMsrDeltas = 0x0F;

/// The divisor clock: 1.8432 MHz / 16.
inline constexpr uint32_t kBaseRate = 115200;
}  // namespace uart

/// One byte per register, as the chip holds them.
struct Uart8250State {
  uint8_t rbr = 0;  // receive buffer
  uint8_t thr = 0;  // transmit holding
  uint8_t ier = 0;
  uint8_t iir = uart::kIirNoInt;
  uint8_t lcr = 0x03;
  uint8_t mcr = 0;
  uint8_t lsr = uart::kLsrThre | uart::kLsrTemt;
  uint8_t msr = 0;
  uint8_t scr = 0;
  uint8_t dll = 12;  // 9600 bit/s until programmed
  uint8_t dlm = 0;
  bool thr_interrupt = false;  // a transmit-empty interrupt waits (cleared by IIR read, THR write)
};

class Uart8250 {
 public:
  /// `irq` is told the level of the interrupt line after every change.
  Uart8250(EventLoop& loop, SerialLine& line, std::function<void(bool level)> irq);
  ~Uart8250();
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  uint8_t read(uint8_t offset);
  void write(uint8_t offset, uint8_t value);

  const Uart8250State& state() const { return s_; }
  bool irq_level() const;
  uint16_t divisor() const { return static_cast<uint16_t>(s_.dlm << 8 | s_.dll); }
  /// One character time on the wire at the programmed speed and format.
  int64_t character_time_us() const;
  /// `n` character times laid end to end, as the wire lays them (to the microsecond below).
  int64_t characters_us(int64_t n) const { return n * character_time_ns() / 1000; }
  /// How many characters the host is handed at a time while a text goes out: one where a
  /// character takes 2 ms or more on the wire, else as many as keep each within two
  /// character times of its place (five), and more where that is under 2 ms.
  int64_t characters_a_batch() const;

 private:
  void update_interrupts();
  void line_changed();
  void take_received_byte();
  void start_transmit();
  void transmit_done();
  void complete_at(int64_t at_ns);
  void hand_over();
  void apply_line_settings();
  LineFormat format() const;
  int64_t character_time_ns() const;

  EventLoop& loop_;
  SerialLine& line_;
  std::function<void(bool)> irq_;
  Uart8250State s_;
  bool last_irq_ = false;
  bool transmitting_ = false;  // a character is on the wire
  bool holding_full_ = false;  // THR holds a byte not yet put on the wire
  uint64_t tx_timer_ = 0;
  int64_t wire_free_ns_ = 0;  // when the last character's time on the wire ends
  int64_t look_ns_ = 0;       // when the transmitter last looked at the wire
  std::vector<uint8_t> unsent_;  // sent inside this wait, handed to the line at its end
  int hand_over_hook_ = 0;
  uint16_t applied_divisor_ = 0;
  std::optional<LineFormat> applied_format_;  // unknown until the program sets one
};

}  // namespace tarvance
