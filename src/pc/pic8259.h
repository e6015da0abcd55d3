#pragma once
// The PC's master 8259 interrupt controller: IRQ 0 to 7 on vectors 08h to 0Fh, the mask
// register at port 21h and the end-of-interrupt command at port 20h. Requests are taken only
// at the program's wait points, and only while the processor's interrupt flag is set.

#include <array>
#include <cstdint>

namespace tarvance {

class EventLoop;
class InterruptVectors;
class PortBus;
struct Cpu;

namespace pic {
inline constexpr uint16_t kCommandPort = 0x20;
inline constexpr uint16_t kMaskPort = 0x21;
inline constexpr uint8_t kNonSpecificEoi = 0x20;
inline constexpr uint8_t kSpecificEoi = 0x60;  // plus the IRQ number
inline constexpr uint8_t kVectorBase = 0x08;
/// The mask as the BIOS and DOS leave it: timer, keyboard, cascade and disk on; the serial
/// ports, the second parallel port and the printer off.
inline constexpr uint8_t kBootMask = 0xB8;
}  // namespace pic

class Pic8259 {
 public:
  Pic8259(Cpu& cpu, InterruptVectors& vectors, PortBus& ports, EventLoop& loop);
  Pic8259(const Pic8259&) = delete;
  Pic8259& operator=(const Pic8259&) = delete;

  /// A device's interrupt line: `source` tells apart devices that share an IRQ.
  void set_request(int irq, int source, bool level);
  /// Runs the handler of every unmasked raised IRQ, highest priority first, while interrupts
  /// are enabled; gives whether any ran.
  bool dispatch();

  uint8_t mask() const { return imr_; }
  uint8_t in_service() const { return isr_; }
  /// The IRQs whose lines are raised now.
  uint8_t requests() const;

 private:
  void command(uint8_t value);

  Cpu& cpu_;
  InterruptVectors& vectors_;
  uint8_t imr_ = pic::kBootMask;
  uint8_t isr_ = 0;
  bool read_isr_ = false;              // port 20h reads ISR rather than IRR
  std::array<uint32_t, 8> sources_{};  // per IRQ, one bit per device holding the line high
};

}  // namespace tarvance
