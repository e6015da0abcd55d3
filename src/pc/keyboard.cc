/*
 * Queues keys oldest first, each packed as scan code and character in one word.
 */
#include "pc/keyboard.h"

namespace tarvance {

void Keyboard::press(uint8_t character, uint8_t scan_code) {
  if (buffer_.size() >= kBufferKeys) return;
  buffer_.push_back(static_cast<uint16_t>(scan_code << 8 | character));
}

uint16_t Keyboard::read_key() {
  uint16_t key = buffer_.front();
  buffer_.pop_front();
  return key;
}

bool Keyboard::hot_key_waiting() const {
  for (uint16_t key : buffer_) {
    // The character must be 0 (0x2D00), so a plain x does not match.
    if (key == (scan::kAltX << 8)) return true;
  }
  return false;
}

}  // namespace tarvance
