// Implementation details: each pass of get_key waits 50 ms, so the loops that read keys are
// paced without a busy wait. Pass k of a call ends k * 50 ms after the call began. A pass
// without a key in a loop that gave its next due moment changes nothing, so rather than run
// those the call sleeps in the event loop until a key arrives (a local key, or a byte in the
// receive ring) or the due moment comes, and then finishes the pass that was running then:
// the key is taken at the very pass that would have taken it, and a limit is tested in the
// pass in which it would have been, while the process sleeps instead of waking 20 times a
// second. The carrier is watched after every wake, as in every pause. An escape sequence from
// the caller's terminal is swallowed whole as one ESC key; its bytes may come over several
// reads.

#include "dialogue/console.h"

#include <algorithm>

#include "host/clock.h"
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

bool key_ready(Visit& v) { return v.pc.keyboard.key_waiting() || com_rx_waiting(v); }

// Sleeps to the end of the first pass that sees a key, or that ends at or after `due_us`.
void wait_for_pass(Visit& v, int64_t due_us) {
  constexpr int64_t kPassUs = kKeyPassMs * 1000;
  const int64_t start = v.pc.loop.now_us();
  // The end of the pass that is running at `t` (the first, for a moment before the call).
  auto end_of_pass_at = [start](int64_t t) {
    return start + std::max<int64_t>(1, (t - start + kPassUs - 1) / kPassUs) * kPassUs;
  };
  int64_t end = start + kPassUs;
  for (;;) {
    sleep_until(v, end);
    if (key_ready(v) || end >= due_us) return;
    // No pass can do anything before a key comes or the pass that reaches `due_us` ends.
    const int64_t last = due_us == kForever ? kForever : end_of_pass_at(due_us);
    sleep_until(v, last, [&] { return key_ready(v); });
    // A late wake on the host's clock does not move the key on to a later pass.
    end = std::max(end + kPassUs, end_of_pass_at(std::min(v.pc.loop.now_us(), last)));
  }
}

}  // namespace

void read_local_key(Visit& v, uint8_t& character, uint8_t& scan_code) {
  uint16_t key = v.pc.keyboard.read_key();
  character = static_cast<uint8_t>(key);
  scan_code = character == 0 ? static_cast<uint8_t>(key >> 8) : 0;
}

uint8_t get_key(Visit& v, int64_t due_us) {
  wait_for_pass(v, due_us);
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
