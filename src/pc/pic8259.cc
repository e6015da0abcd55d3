// Implementation details: a device holds its IRQ line high for as long as its interrupt is
// pending, and a raised, unmasked IRQ is taken when no IRQ of equal or higher priority is in
// service. The handler runs with the interrupt flag clear and ends the interrupt itself by
// writing the end-of-interrupt command, as on the PC; a vector with no handler is treated the
// way the AT BIOS treats an unexpected interrupt: the IRQ is masked and ended. Initialisation
// words are not modelled (the vectors stay at 08h to 0Fh).

#include "pc/pic8259.h"

#include <bit>

#include "host/event_loop.h"
#include "pc/cpu.h"
#include "pc/port_bus.h"

namespace tarvance {

namespace {

// Reads of port 20h give IRR or ISR, as the last OCW3 chose.
constexpr uint8_t kOcw3ReadIrr = 0x0A;
constexpr uint8_t kOcw3ReadIsr = 0x0B;

}  // namespace

Pic8259::Pic8259(Cpu& cpu, InterruptVectors& vectors, PortBus& ports, EventLoop& loop)
    : cpu_(cpu), vectors_(vectors) {
  ports.map(
      pic::kCommandPort, pic::kMaskPort,
      [this](uint16_t port) -> uint8_t {
        if (port == pic::kMaskPort) return imr_;
        return read_isr_ ? isr_ : requests();
      },
      [this](uint16_t port, uint8_t value) {
        if (port == pic::kMaskPort) {
          imr_ = value;
        } else if (value == kOcw3ReadIrr || value == kOcw3ReadIsr) {
          read_isr_ = value == kOcw3ReadIsr;
        } else {
          command(value);
        }
      });
  loop.add_after_events([this] { return dispatch(); });
}

uint8_t Pic8259::requests() const {
  uint8_t r = 0;
  for (int irq = 0; irq < 8; ++irq) {
    if (sources_[irq] != 0) r |= static_cast<uint8_t>(1 << irq);
  }
  return r;
}

void Pic8259::set_request(int irq, int source, bool level) {
  if (level) {
    sources_[irq] |= 1u << source;
  } else {
    sources_[irq] &= ~(1u << source);
  }
}

void Pic8259::command(uint8_t value) {
  if (value == pic::kNonSpecificEoi) {
    if (isr_ != 0) isr_ &= static_cast<uint8_t>(isr_ - 1);  // clears the highest priority bit
  } else if ((value & 0xF8) == pic::kSpecificEoi) {
    isr_ &= static_cast<uint8_t>(~(1 << (value & 7)));
  }
}

bool Pic8259::dispatch() {
  bool dispatched = false;
  // A handler that ends its interrupt without clearing its cause would be taken again at
  // once; the bound keeps one wait from spinning on it.
  for (int round = 0; round < 64 && cpu_.interrupts_enabled; ++round) {
    uint8_t pending = requests() & static_cast<uint8_t>(~imr_);
    if (pending == 0) break;
    int irq = std::countr_zero(pending);
    if (isr_ & ((1 << (irq + 1)) - 1)) break;  // equal or higher priority in service
    isr_ |= static_cast<uint8_t>(1 << irq);
    dispatched = true;
    uint8_t vector = static_cast<uint8_t>(pic::kVectorBase + irq);
    if (vectors_.get(vector)) {
      InterruptsOff off(cpu_);
      vectors_.raise(vector);
    } else {
      imr_ |= static_cast<uint8_t>(1 << irq);
      isr_ &= static_cast<uint8_t>(~(1 << irq));
    }
  }
  return dispatched;
}

}  // namespace tarvance
