#pragma once
// The BIOS keyboard: the 15-key type-ahead buffer that interrupt 16h reads, filled by the
// terminal front end (or a test) with each key's character and PC scan code.

#include <cstdint>
#include <deque>

#include "pc/memory.h"

namespace tarvance {

/// PC scan codes the program and its tests name.
namespace scan {
inline constexpr uint8_t kEnter = 28;
inline constexpr uint8_t kBackspace = 14;
inline constexpr uint8_t kAltX = 45;
inline constexpr uint8_t kF1 = 59;
}  // namespace scan

/// BIOS keyboard flag bits at 0040:0017.
namespace kbflag {
inline constexpr uint8_t kNumLock = 0x20;
inline constexpr uint8_t kInsert = 0x80;
}  // namespace kbflag

class Keyboard {
 public:
  static constexpr size_t kBufferKeys = 15;
  static constexpr uint32_t kFlagAddress = Memory::bios(0x17);

  explicit Keyboard(Memory& memory) : memory_(memory) {}

  /// A key arrives; like the BIOS, a full buffer drops it.
  void press(uint8_t character, uint8_t scan_code);
  /// The Alt-X hot key arrives.
  void press_alt_x() { press(0, scan::kAltX); }
  /// Interrupt 16h function 01h: whether a key is waiting.
  bool key_waiting() const { return !buffer_.empty(); }
  /// Interrupt 16h function 00h: the next key as scan code (high byte) and character (low).
  /// Only called when a key is waiting.
  uint16_t read_key();
  /// Whether the Alt-X hot key is anywhere in the buffer.
  bool hot_key_waiting() const;
  /// Interrupt 16h function 12h: the extended shift status (enhanced keyboards only).
  bool has_enhanced_services = true;
  uint8_t extended_shift_status() const { return memory_.read8(kFlagAddress); }

 private:
  Memory& memory_;
  std::deque<uint16_t> buffer_;
};

}  // namespace tarvance
