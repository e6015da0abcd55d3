// Implementation details: each call of get_key waits 50 ms first, so the loops that read keys
// are paced without a busy wait. An escape sequence from the caller's terminal is swallowed
// whole as one ESC key; its bytes may come over several reads.

#include "dialogue/console.h"

#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "pc/keyboard.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

uint8_t upper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
}

// The next key from the caller's terminal, with an escape sequence read as its ESC alone; 0
// when none waits.
uint8_t caller_key(Visit& v) {
  KeySequence& seq = v.state.key_sequence;
  for (;;) {
    uint8_t b = com_read_byte(v);
    if (b == 0) return 0;
    switch (seq) {
      case KeySequence::kEscape:
        if (b == '[') {
          seq = KeySequence::kCsi;
          break;
        }
        if (b == 'O') {
          seq = KeySequence::kSs3;
          break;
        }
        seq = KeySequence::kNone;  // a lone ESC: this byte is a key of its own
        [[fallthrough]];
      case KeySequence::kNone:
        if (b == kEsc) {
          seq = KeySequence::kEscape;
          return kEsc;
        }
        return upper(b);
      case KeySequence::kCsi:
        // Parameter and intermediate bytes run from 20h to 3Fh; any other byte ends it.
        if (b < 0x20 || b > 0x3F) seq = KeySequence::kNone;
        break;
      case KeySequence::kSs3: seq = KeySequence::kNone; break;
    }
  }
}

}  // namespace

void read_local_key(Visit& v, uint8_t& character, uint8_t& scan_code) {
  uint16_t key = v.pc.keyboard.read_key();
  character = static_cast<uint8_t>(key);
  scan_code = character == 0 ? static_cast<uint8_t>(key >> 8) : 0;
}

uint8_t get_key(Visit& v) {
  delay_ms(v, 50);
  if (v.pc.keyboard.key_waiting()) {
    uint8_t character, scan_code;
    read_local_key(v, character, scan_code);
    if (character != 0)
      return upper(character);
    if (scan_code == scan::kAltX) end_visit(v, DirectEnding::kSysopExit);
    return 0;
  }
  return caller_key(v);
}

}  // namespace tarvance
