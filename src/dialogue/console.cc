// Implementation details: waits go through the platform's one event loop, so a pause costs no
// CPU and the serial interrupt runs meanwhile. Whole seconds are elapsed ticks / 18.2,
// computed as ticks * 10 / 182 in integers so that 200 ticks give 10 and 201 give 11.
//
// While the caller is on the line the carrier is looked at after every wake of a pause and
// before every text for the caller, so a caller who hangs up ends the visit at once: the
// modem's NO CARRIER is never read as keys and nothing is upgraded for nobody. Whatever the
// state, a text for the caller never goes to a modem that shows its carrier gone, which would
// take it as commands. An escape sequence from the caller's terminal is swallowed whole as
// one ESC key; its bytes may come over several reads.

#include "dialogue/console.h"

#include "control/termination.h"
#include "control/visit.h"
#include "host/clock.h"
#include "modem/com_driver.h"
#include "pc/keyboard.h"

namespace tarvance {

namespace {

uint8_t upper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
}

// Ends the visit when the caller has left the call while on the line, or the line itself has
// gone (its server closed the connection), whatever the state: nothing could be called back.
void watch_carrier(Visit& v) {
  if (!v.settings.dry_run &&
      ((v.state.carrier_watched && com_carrier_lost(v)) || com_line_gone(v)))
    terminate_visit(v, kReasonCarrierLost);
}

// The caller's copy of a text.
void to_caller(Visit& v, const Text& text) {
  watch_carrier(v);
  if (!com_carrier_lost(v)) modem_send(v, text);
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

void modem_send(Visit& v, const Text& text) {
  if (v.settings.dry_run)
    return;
  com_send_string(v, text);
  com_wait_tx_empty(v);
}

void console_write(Visit& v, const Text& text) {
  to_caller(v, text);
  v.pc.console.write(text);
}

void console_write_line(Visit& v, const Text& text) {
  console_write(v, text + crlf);
}

void console_write_outside(Visit& v, const Text& text) {
  to_caller(v, text);
  v.pc.console.write_glyphs(text);
}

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
    if (scan_code == scan::kAltX)
      end_program(0);
    return 0;
  }
  return caller_key(v);
}

void beep_caller(Visit& v) {
  com_put_char(v, kBel);
  com_wait_tx_empty(v);
  delay_ms(v, 200);
  com_put_char(v, kBel);
  com_wait_tx_empty(v);
}

void start_timer(Visit& v, Timer& timer) {
  timer = v.pc.ticks();
}

uint32_t elapsed_ticks(Timer timer, uint32_t now) {
  return now >= timer ? now - timer : now + kTicksPerDay - timer;
}

bool timer_expired(Visit& v, Timer timer, uint16_t limit) {
  uint32_t seconds = elapsed_ticks(timer, v.pc.ticks()) * 10 / 182;
  return seconds > limit;
}

void delay_ms(Visit& v, uint16_t ms) {
  if (ms == 0)
    return;
  const int64_t end_us = v.pc.loop.now_us() + ms * int64_t{1000};
  do {
    v.pc.loop.run_once(end_us);
    watch_carrier(v);
  } while (v.pc.loop.now_us() < end_us);
}

}  // namespace tarvance
