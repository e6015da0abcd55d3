// Implementation details: the registers live in one state struct, and update_interrupts()
// recomputes the interrupt identification and the interrupt line after every change, so the
// line's level is always derived from the registers. Read side effects stay in read():
// reading RBR frees the receive buffer, IIR clears a waiting transmit interrupt, LSR clears
// the error bits, MSR clears the delta bits.
//
// Transmission: a byte written to THR goes onto the line as soon as the line can take it and
// occupies the wire for one character time; only then does THR read empty again. A second
// write while a character is on the wire waits in THR (a third replaces it, as on the chip).
// Character times are laid end to end on the wire's own schedule, not from the moment the host
// got round to the last one's end, so a long text leaves at the line's speed.
// While a text goes out the host looks at the wire once a batch of character times (see
// characters_a_batch), not once a character: at each look every character whose time ends
// within half a batch of now counts as sent, so the interrupt handler refills THR several
// times in the one wait, and what it wrote is handed to the line in one write at the end of
// that wait. A byte therefore reaches the line at most half a batch before or after its place
// on the wire's schedule, and the program sees THR empty as much before or after the
// character's end. A character after a pause is never early: it counts as sent exactly when
// its time ends, and a byte written outside a wait goes to the line at once.
// Reception: a byte is taken from the line only when RBR is free, so the virtual chip never
// overruns; bytes the line delivers meanwhile wait on the line side.
//
// Speed and format reach the line when the divisor latch is closed again (the driver writes
// both divisor bytes with DLAB set and then clears it), and only when they changed. DTR and
// RTS reach the line whenever MCR changes them. Loopback mode is not modelled.

#include "pc/uart8250.h"

#include <algorithm>

#include "host/event_loop.h"

namespace tarvance {

using namespace uart;

namespace {

// How late the host may take a character time's end and the program still count as having
// written the next character at once.
constexpr int64_t kWakeLatencyUs = 1000;
// A write to the host costs a system call, and the far end a wake-up: the line is given at
// most one write per this much of its time while a text goes out.
constexpr int64_t kWriteNs = 2000000;
// Five characters handed at once stand at most two character times from their places.
constexpr int64_t kBatchCharacters = 5;

}  // namespace

Uart8250::Uart8250(EventLoop& loop, SerialLine& line, std::function<void(bool)> irq)
    : loop_(loop), line_(line), irq_(std::move(irq)) {
  // The host left the line as it was; a line that cannot tell is taken to have DTR and RTS on,
  // since the caller is connected through it.
  if (line_.dtr_found().value_or(true)) s_.mcr |= kMcrDtr;
  if (line_.rts_found().value_or(true)) s_.mcr |= kMcrRts;
  if (std::optional<uint32_t> speed = line_.speed_found(); speed && *speed > 0) {
    uint32_t d = std::clamp<uint32_t>(kBaseRate / *speed, 1, 0xFFFF);
    s_.dll = static_cast<uint8_t>(d);
    s_.dlm = static_cast<uint8_t>(d >> 8);
  }
  applied_divisor_ = divisor();
  ModemLines l = line_.modem_lines();
  s_.msr =
      (l.cts ? kMsrCts : 0) | (l.dsr ? kMsrDsr : 0) | (l.ri ? kMsrRi : 0) | (l.dcd ? kMsrDcd : 0);
  line_.set_listener([this] { line_changed(); });
  hand_over_hook_ = loop_.add_after_events([this] {
    hand_over();
    return false;
  });
  take_received_byte();
  update_interrupts();
}

Uart8250::~Uart8250() {
  hand_over();
  loop_.remove_after_events(hand_over_hook_);
  line_.set_listener(nullptr);
  if (tx_timer_ != 0) loop_.cancel_timer(tx_timer_);
}

bool Uart8250::irq_level() const { return (s_.mcr & kMcrOut2) && !(s_.iir & kIirNoInt); }

LineFormat Uart8250::format() const {
  LineFormat f;
  f.data_bits = static_cast<uint8_t>(5 + (s_.lcr & 0x03));
  f.stop_bits = (s_.lcr & kLcrStop2) ? 2 : 1;
  if (!(s_.lcr & kLcrParity)) {
    f.parity = Parity::kNone;
  } else if (s_.lcr & kLcrStickParity) {
    f.parity = (s_.lcr & kLcrEvenParity) ? Parity::kSpace : Parity::kMark;
  } else {
    f.parity = (s_.lcr & kLcrEvenParity) ? Parity::kEven : Parity::kOdd;
  }
  return f;
}

int64_t Uart8250::character_time_us() const {
  int64_t d = divisor() == 0 ? 0x10000 : divisor();
  return format().bits_per_character() * d * 1000000 / kBaseRate;
}

int64_t Uart8250::character_time_ns() const {
  int64_t d = divisor() == 0 ? 0x10000 : divisor();
  return format().bits_per_character() * d * 1000000000 / kBaseRate;
}

int64_t Uart8250::characters_a_batch() const {
  const int64_t character_ns = character_time_ns();
  if (character_ns >= kWriteNs) return 1;
  return std::max(kBatchCharacters, (kWriteNs + character_ns - 1) / character_ns);
}

uint8_t Uart8250::read(uint8_t offset) {
  uint8_t value = 0xFF;
  switch (offset & 7) {
    case kData:
      if (s_.lcr & kLcrDlab) return s_.dll;
      value = s_.rbr;
      s_.lsr &= static_cast<uint8_t>(~kLsrDr);
      take_received_byte();
      break;
    case kIer: return (s_.lcr & kLcrDlab) ? s_.dlm : s_.ier;
    case kIir:
      value = s_.iir;
      if ((value & 0x0F) == kIirThri) s_.thr_interrupt = false;
      break;
    case kLcr: return s_.lcr;
    case kMcr: return s_.mcr;
    case kLsr:
      value = s_.lsr;
      s_.lsr &= static_cast<uint8_t>(~(kLsrOe | kLsrPe | kLsrFe | kLsrBi));
      break;
    case kMsr:
      value = s_.msr;
      s_.msr &= static_cast<uint8_t>(~kMsrDeltas);
      break;
    case kScr: return s_.scr;
  }
  update_interrupts();
  return value;
}

void Uart8250::write(uint8_t offset, uint8_t value) {
  switch (offset & 7) {
    case kData:
      if (s_.lcr & kLcrDlab) {
        s_.dll = value;
        return;
      }
      s_.thr = value;
      holding_full_ = true;
      s_.lsr &= static_cast<uint8_t>(~(kLsrThre | kLsrTemt));
      s_.thr_interrupt = false;
      if (!transmitting_ && tx_timer_ == 0) start_transmit();
      break;
    case kIer: {
      if (s_.lcr & kLcrDlab) {
        s_.dlm = value;
        return;
      }
      uint8_t old = s_.ier;
      s_.ier = value & 0x0F;
      // Enabling the transmit interrupt while THR is empty raises it at once.
      if (!(old & kIerThri) && (s_.ier & kIerThri) && (s_.lsr & kLsrThre)) {
        s_.thr_interrupt = true;
      }
      break;
    }
    case kIir:  // FCR: the 8250 has no FIFO
      return;
    case kLcr:
      s_.lcr = value;
      if (!(value & kLcrDlab)) apply_line_settings();
      break;
    case kMcr: {
      uint8_t old = s_.mcr;
      s_.mcr = value & 0x1F;
      if ((old ^ s_.mcr) & (kMcrDtr | kMcrRts)) hand_over();  // the text goes before the change
      if ((old ^ s_.mcr) & kMcrDtr) line_.set_dtr(s_.mcr & kMcrDtr);
      if ((old ^ s_.mcr) & kMcrRts) line_.set_rts(s_.mcr & kMcrRts);
      break;
    }
    case kLsr:
    case kMsr: return;  // factory test registers: writes have no effect here
    case kScr: s_.scr = value; return;
  }
  update_interrupts();
}

void Uart8250::apply_line_settings() {
  hand_over();  // what was sent went at the old settings
  if (divisor() != applied_divisor_ && divisor() != 0) {
    applied_divisor_ = divisor();
    line_.set_speed(kBaseRate / applied_divisor_);
  }
  LineFormat f = format();
  if (!applied_format_ || !(*applied_format_ == f)) {
    applied_format_ = f;
    line_.set_format(f);
  }
}

void Uart8250::update_interrupts() {
  if ((s_.ier & kIerRlsi) && (s_.lsr & (kLsrOe | kLsrPe | kLsrFe | kLsrBi))) {
    s_.iir = kIirRlsi;
  } else if ((s_.ier & kIerRdi) && (s_.lsr & kLsrDr)) {
    s_.iir = kIirRdi;
  } else if ((s_.ier & kIerThri) && s_.thr_interrupt) {
    s_.iir = kIirThri;
  } else if ((s_.ier & kIerMsi) && (s_.msr & kMsrDeltas)) {
    s_.iir = kIirMsi;
  } else {
    s_.iir = kIirNoInt;
  }
  bool level = irq_level();
  if (level != last_irq_) {
    last_irq_ = level;
    if (irq_) irq_(level);
  }
}

void Uart8250::line_changed() {
  ModemLines l = line_.modem_lines();
  uint8_t status =
      (l.cts ? kMsrCts : 0) | (l.dsr ? kMsrDsr : 0) | (l.ri ? kMsrRi : 0) | (l.dcd ? kMsrDcd : 0);
  uint8_t changed = status ^ (s_.msr & 0xF0);
  uint8_t deltas = s_.msr & kMsrDeltas;
  if (changed & kMsrCts) deltas |= kMsrDcts;
  if (changed & kMsrDsr) deltas |= kMsrDdsr;
  if ((changed & kMsrRi) && !(status & kMsrRi)) deltas |= kMsrTeri;
  if (changed & kMsrDcd) deltas |= kMsrDdcd;
  s_.msr = status | deltas;
  take_received_byte();
  update_interrupts();
}

void Uart8250::take_received_byte() {
  if (s_.lsr & kLsrDr) return;
  uint8_t byte;
  if (line_.receive(byte)) {
    s_.rbr = byte;
    s_.lsr |= kLsrDr;
  }
}

void Uart8250::start_transmit() {
  if (!holding_full_) return;
  // Bytes gathered in this wait have not reached the line yet, so its answer stands for them.
  if (unsent_.empty() && !line_.ready_to_send()) {
    // The line's own queue is full (a device slower than its setting): look again after a
    // character time.
    tx_timer_ =
        loop_.add_timer(loop_.now_us() + std::max<int64_t>(character_time_us(), 1000), [this] {
          tx_timer_ = 0;
          start_transmit();
        });
    return;
  }
  // A character written as soon as the one before it left follows it on the wire without a
  // gap: the host wakes a little after each look, and that lateness must not add up over a
  // text. A character that comes later starts when it comes. Either way it never starts
  // before the last one's time is over, so the line is never faster than its speed.
  // The schedule is kept in nanoseconds: a character time is rarely a whole number of
  // microseconds (86.8 at 115200 bit/s), and rounding it would make the line too fast.
  const int64_t now_ns = loop_.now_us() * 1000;
  const int64_t character_ns = character_time_ns();
  const int64_t batch = characters_a_batch();
  const int64_t lead_ns = batch / 2 * character_ns;
  // A look comes up to the rest of a batch after the last character's end.
  const bool follows =
      now_ns - wire_free_ns_ <= (batch - batch / 2) * character_ns + kWakeLatencyUs * 1000;
  wire_free_ns_ = (follows ? wire_free_ns_ : now_ns) + character_ns;
  holding_full_ = false;
  transmitting_ = true;
  const bool in_wait = loop_.handling();
  if (in_wait) {
    unsent_.push_back(s_.thr);
  } else {
    line_.send(s_.thr);
  }
  if (!follows) {
    complete_at(wire_free_ns_);
    return;
  }
  if (wire_free_ns_ <= look_ns_ + lead_ns) {
    // Within this look: sent now, so that the handler writes the next byte in the same wait;
    // written outside a wait, it reads as sent from the next one.
    if (in_wait) {
      transmit_done();
    } else {
      complete_at(now_ns);
    }
    return;
  }
  // The next look: a batch after this one, and not before the character's end is within half
  // a batch of it.
  complete_at(std::max(wire_free_ns_ - lead_ns, look_ns_ + batch * character_ns));
}

void Uart8250::complete_at(int64_t at_ns) {
  tx_timer_ = loop_.add_timer(at_ns / 1000, [this, at_ns] {
    tx_timer_ = 0;
    // The timer runs at the microsecond below its time, or later when the host wakes late.
    look_ns_ = std::max(loop_.now_us() * 1000, at_ns);
    transmit_done();
  });
}

void Uart8250::hand_over() {
  if (unsent_.empty()) return;
  line_.send_bytes(unsent_);
  unsent_.clear();
}

void Uart8250::transmit_done() {
  transmitting_ = false;
  if (holding_full_) {
    start_transmit();
    return;
  }
  s_.lsr |= kLsrThre | kLsrTemt;
  s_.thr_interrupt = true;
  update_interrupts();
}

}  // namespace tarvance
