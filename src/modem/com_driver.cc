// Implementation details: every register access is a port read or write on the virtual PC's
// bus, and every read-modify-write of IER, MCR, LCR or the PIC's mask, like every update the
// main flow makes to a ring, happens with interrupts disabled. The interrupt handler runs
// only at the platform's wait points, so a disabled section simply holds it off. The waits
// for the transmit ring go through the platform's wait: a signal ends the program there, the
// Alt-X key is looked for on every round, and a byte that waits kCtsWaitSeconds without one
// leaving (CTS held low, or a line that takes nothing though CTS lets it: a server that stopped
// reading, a device that never drains) ends the program, since it would otherwise hold the
// node for good.
//
// Every MSR read notes which modem lines have been on. A line whose modem lines come by
// message reads them on until the server's first report; from that report on only what the
// server said counts, so a server that reports every line low (a device without modem lines)
// leaves CTS and the carrier unknown rather than lost.

#include "modem/com_driver.h"

#include <algorithm>
#include <string>

#include "files/activity_log.h"
#include "host/secret_wipe.h"
#include "pc/cpu.h"
#include "pc/pic8259.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

struct PortEntry {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};
constexpr PortEntry kPorts[4] = {
    {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmit = 0x02;
constexpr uint8_t kIerModemStatus = 0x08;
constexpr uint8_t kLcrDivisorLatch = 0x80;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRtsOut2 = 0x0A;
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrDcd = 0x80;

constexpr uint8_t kFormats[5] = {0x03, 0x1A, 0x0A, 0x3A, 0x2A};

uint8_t in(Visit& v, uint16_t port) { return v.pc.ports.in(port); }
void out(Visit& v, uint16_t port, uint8_t value) { v.pc.ports.out(port, value); }

int next(int position, int size) { return position % size + 1; }

uint8_t read_msr(Visit& v) {
  ComDriver& d = v.com;
  uint8_t msr = in(v, d.msr_reg);
  const SerialLine* line = v.pc.serial.line(d.port);
  if (!d.lines_reported && (line == nullptr || line->modem_lines_reported())) {
    // The lines read until now were the line's own assumption, not the modem's, and so is
    // the change to the first report.
    d.lines_reported = true;
    d.cts_seen = (msr & kMsrCts) != 0;
    d.lines_seen = (msr & (kMsrDcd | kMsrCts | kMsrDsr)) != 0;
    return msr;
  }
  // A line that changed was on before the change or after it.
  if (msr & (kMsrCts | kMsrDeltaCts)) d.cts_seen = true;
  if (msr & (kMsrDcd | kMsrCts | kMsrDsr | kMsrDeltaDcd | kMsrDeltaCts | kMsrDeltaDsr)) {
    d.lines_seen = true;
  }
  return msr;
}

// Whether CTS lets the next byte go: a line that has never raised CTS (a cable without it, a
// server reporting every line low) is not held back by it.
bool clear_to_send(Visit& v) { return (read_msr(v) & kMsrCts) || !v.com.cts_seen; }

[[noreturn]] void line_lost(Visit& v, bool cts_held) {
  const Text why = (cts_held ? Text("CTS held low") : Text("No byte left")) +
                   " for more than " + number_to_text(kCtsWaitSeconds) +
                   " seconds: the line is lost.  Program halted.";
  v.pc.sysop_line(why);
  log_write_line(v, indent + why);
  end_visit(v, DirectEnding::kLineLost);
}

// Waits while `busy` holds, taking interrupts meanwhile. The time a byte may wait counts from
// the last byte that left, or from the last change of CTS.
void wait_for_transmit(Visit& v, bool (*busy)(Visit&)) {
  bool timing = false, cts_held = false;
  int unsent = 0;
  Timer since = 0;
  while (busy(v)) {
    if (v.pc.keyboard.hot_key_waiting()) end_visit(v, DirectEnding::kSysopExit);
    const bool held = !clear_to_send(v);
    if (!timing || held != cts_held || v.com.tx_count != unsent) {
      timing = true;
      cts_held = held;
      unsent = v.com.tx_count;
      start_timer(v, since);
    } else if (timer_expired(v, since, kCtsWaitSeconds)) {
      line_lost(v, cts_held);
    }
    v.pc.idle();
  }
}

bool tx_full(Visit& v) { return !com_tx_has_room(v); }
bool tx_busy(Visit& v) { return !com_tx_empty(v); }

}  // namespace

void com_install(Visit& v, uint16_t port, uint16_t& error) {
  ComDriver& d = v.com;
  if (d.installed) {
    error = kComAlreadyInstalled;
    return;
  }
  if (port < 1 || port > 4) {
    error = kComBadPort;
    return;
  }
  const PortEntry& p = kPorts[port - 1];
  d.port = port;
  d.cts_seen = false;
  d.lines_seen = false;
  d.lines_reported = false;
  d.data_reg = p.base;
  d.ier_reg = static_cast<uint16_t>(p.base + 1);
  d.iir_reg = static_cast<uint16_t>(p.base + 2);
  d.lcr_reg = static_cast<uint16_t>(p.base + 3);
  d.mcr_reg = static_cast<uint16_t>(p.base + 4);
  d.lsr_reg = static_cast<uint16_t>(p.base + 5);
  d.msr_reg = static_cast<uint16_t>(p.base + 6);
  d.vector = p.vector;
  d.irq_mask_bit = static_cast<uint8_t>(1 << p.irq);

  d.saved_ier = in(v, d.ier_reg);
  out(v, d.ier_reg, 0);
  if (in(v, d.ier_reg) != 0) {
    error = kComNoHardware;
    return;
  }
  error = 0;
  {
    InterruptsOff off(v.pc.cpu);
    d.saved_pic_mask = in(v, pic::kMaskPort);
    out(v, pic::kMaskPort, d.saved_pic_mask | d.irq_mask_bit);
  }
  com_flush_tx(v);
  com_flush_rx(v);
  d.saved_handler = v.pc.vectors.get(d.vector);
  v.pc.vectors.set(d.vector, [&v] { com_interrupt(v); });
  d.installed = true;
  out(v, d.lcr_reg, kLcr8N1);
  {
    InterruptsOff off(v.pc.cpu);
    d.saved_mcr = in(v, d.mcr_reg);
    out(v, d.mcr_reg, static_cast<uint8_t>((d.saved_mcr & kMcrDtr) | kMcrRtsOut2));
  }
  out(v, d.ier_reg, kIerReceived | kIerModemStatus);
  read_msr(v);  // the modem lines as the port was found count as seen
  {
    InterruptsOff off(v.pc.cpu);
    out(v, pic::kMaskPort, in(v, pic::kMaskPort) & static_cast<uint8_t>(~d.irq_mask_bit));
  }
}

void com_deinstall(Visit& v) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  d.installed = false;
  out(v, d.mcr_reg, d.saved_mcr);
  out(v, d.ier_reg, d.saved_ier);
  {
    InterruptsOff off(v.pc.cpu);
    uint8_t mask = in(v, pic::kMaskPort);
    mask = static_cast<uint8_t>((mask & ~d.irq_mask_bit) | (d.saved_pic_mask & d.irq_mask_bit));
    out(v, pic::kMaskPort, mask);
  }
  v.pc.vectors.set(d.vector, std::move(d.saved_handler));
  d.saved_handler = nullptr;
}

void com_set_speed(Visit& v, uint16_t speed) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  if (speed < 2) speed = 2;
  uint16_t divisor = static_cast<uint16_t>(115200 / speed);
  InterruptsOff off(v.pc.cpu);
  uint8_t lcr = in(v, d.lcr_reg);
  out(v, d.lcr_reg, lcr | kLcrDivisorLatch);
  out(v, d.data_reg, static_cast<uint8_t>(divisor));
  out(v, d.ier_reg, static_cast<uint8_t>(divisor >> 8));
  out(v, d.lcr_reg, in(v, d.lcr_reg) & static_cast<uint8_t>(~kLcrDivisorLatch));
}

void com_set_format(Visit& v, uint8_t code, uint8_t stop_bits) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  // A code outside the table gives 8N1, the only format the program uses.
  uint8_t value = code < 5 ? kFormats[code] : kFormats[0];
  if (stop_bits == 2) value |= 0x04;
  InterruptsOff off(v.pc.cpu);
  out(v, d.lcr_reg, static_cast<uint8_t>((in(v, d.lcr_reg) & kLcrBreak) | value));
}

void com_dtr_on(Visit& v) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  InterruptsOff off(v.pc.cpu);
  out(v, d.mcr_reg, in(v, d.mcr_reg) | kMcrDtr);
}

void com_dtr_off(Visit& v) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  InterruptsOff off(v.pc.cpu);
  out(v, d.mcr_reg, in(v, d.mcr_reg) & static_cast<uint8_t>(~kMcrDtr));
}

bool com_carrier(Visit& v) { return v.com.installed && (read_msr(v) & kMsrDcd) != 0; }

bool com_carrier_lost(Visit& v) {
  return v.com.installed && !(read_msr(v) & kMsrDcd) && v.com.lines_seen;
}

bool com_line_gone(Visit& v) {
  return v.com.installed && v.pc.serial.take_line_loss(v.com.port);
}

bool com_lines_by_message(Visit& v) {
  const SerialLine* line = v.com.installed ? v.pc.serial.line(v.com.port) : nullptr;
  return line != nullptr && line->modem_lines_by_message();
}

uint8_t com_read_byte(Visit& v) {
  ComDriver& d = v.com;
  if (!d.installed || d.rx_count == 0) return 0;
  InterruptsOff off(v.pc.cpu);
  uint8_t byte = d.rx[d.rx_read - 1];
  d.rx_read = next(d.rx_read, ComDriver::kRxSize);
  --d.rx_count;
  return byte;
}

bool com_rx_waiting(Visit& v) { return v.com.installed && v.com.rx_count > 0; }

void com_put_char(Visit& v, uint8_t byte) {
  ComDriver& d = v.com;
  if (!d.installed) return;
  wait_for_transmit(v, tx_full);
  InterruptsOff off(v.pc.cpu);
  d.tx[d.tx_write - 1] = byte;
  d.tx_write = next(d.tx_write, ComDriver::kTxSize);
  ++d.tx_count;
  if (clear_to_send(v)) out(v, d.ier_reg, in(v, d.ier_reg) | kIerTransmit);
}

void com_wait_tx_empty(Visit& v) { wait_for_transmit(v, tx_busy); }

void com_send_string(Visit& v, const Text& text) {
  for (int i = 1; i <= text.length(); ++i) com_put_char(v, text.at(i));
}

bool com_tx_has_room(Visit& v) {
  return !v.com.installed || v.com.tx_count < ComDriver::kTxSize;
}

bool com_tx_empty(Visit& v) { return !v.com.installed || v.com.tx_count == 0; }

void com_flush_rx(Visit& v) {
  ComDriver& d = v.com;
  // The rest of an escape sequence cut off here is not waited for.
  v.state.key_sequence = KeySequence::kNone;
  InterruptsOff off(v.pc.cpu);
  // What the caller typed (a password) must not stay in the ring's slots.
  secret_wipe(d.rx.data(), d.rx.size());
  d.rx_count = 0;
  d.rx_read = 1;
  d.rx_write = 1;
}

void com_flush_tx(Visit& v) {
  ComDriver& d = v.com;
  InterruptsOff off(v.pc.cpu);
  d.tx_count = 0;
  d.tx_read = 1;
  d.tx_write = 1;
}

void com_interrupt(Visit& v) {
  ComDriver& d = v.com;
  uint8_t iir = in(v, d.iir_reg);
  while (!(iir & 0x01)) {
    switch ((iir >> 1) & 0x03) {
      case 2: {  // received data
        uint8_t byte = in(v, d.data_reg);
        if (d.rx_count < ComDriver::kRxSize) {
          d.rx[d.rx_write - 1] = byte;
          d.rx_write = next(d.rx_write, ComDriver::kRxSize);
          ++d.rx_count;
        }
        break;
      }
      case 1:  // transmit holding register empty
        if (d.tx_count > 0 && clear_to_send(v)) {
          if (in(v, d.lsr_reg) & kLsrThre) {
            out(v, d.data_reg, d.tx[d.tx_read - 1]);
            d.tx_read = next(d.tx_read, ComDriver::kTxSize);
            --d.tx_count;
          }
        } else {
          out(v, d.ier_reg, in(v, d.ier_reg) & static_cast<uint8_t>(~kIerTransmit));
        }
        break;
      case 0: {  // modem status
        uint8_t msr = read_msr(v);
        if (msr & kMsrDeltaCts) {
          uint8_t ier = in(v, d.ier_reg);
          bool clear = (msr & kMsrCts) || !d.cts_seen;
          out(v, d.ier_reg, clear ? ier | kIerTransmit : ier & static_cast<uint8_t>(~kIerTransmit));
        }
        break;
      }
      case 3:  // line status
        in(v, d.lsr_reg);
        break;
    }
    iir = in(v, d.iir_reg);
  }
  out(v, pic::kCommandPort, pic::kNonSpecificEoi);
}

void open_modem_port(Visit& v, uint8_t port, int32_t speed) {
  uint16_t error = 0;
  com_install(v, port, error);
  if (error != 0) {
    switch (error) {
      case kComBadPort:
        v.pc.sysop_line("Invalid port number: " + number_to_text(port));
        break;
      case kComNoHardware:
        v.pc.sysop_line("No hardware for port " + number_to_text(port));
        // The screen has no words for why the host could not open the line.
        if (const std::string& why = v.pc.serial.open_error(port); !why.empty()) {
          const std::string& name = v.pc.serial.line_name(port);
          v.pc.report("COM" + std::to_string(port) + (name.empty() ? "" : " (" + name + ")") +
                      ": " + why);
        }
        break;
      case kComAlreadyInstalled:
        v.pc.sysop_line("Driver already installed");
        break;
      default:
        v.pc.sysop_line("Unexpected com_install error " + number_to_text(error));
        break;
    }
    return;
  }
  // The driver takes a 16-bit speed: a faster door-file speed (115200) gets divisor 1, the
  // fastest the port has, rather than the low 16 bits of the number.
  com_set_speed(v, static_cast<uint16_t>(std::clamp<int32_t>(speed, 0, 65535)));
  com_set_format(v, 0, 1);
  com_dtr_on(v);
  com_flush_rx(v);
  com_flush_tx(v);
}

}  // namespace tarvance
