#pragma once
// The processor's interrupt flag. Interrupts are taken only inside waits, so "disabled" simply
// defers dispatch until the flag is set again.

namespace tarvance {

struct Cpu {
  bool interrupts_enabled = true;
};

/// Interrupts disabled for a scope, restored to their earlier state at its end (CLI ... STI).
class InterruptsOff {
 public:
  explicit InterruptsOff(Cpu& cpu) : cpu_(cpu), was_(cpu.interrupts_enabled) {
    cpu.interrupts_enabled = false;
  }
  ~InterruptsOff() { cpu_.interrupts_enabled = was_; }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Cpu& cpu_;
  bool was_;
};

}  // namespace tarvance
