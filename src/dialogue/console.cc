// Implementation details: waits go through the platform's one event loop, so a pause costs no
// CPU and the serial interrupt runs meanwhile. Whole seconds are elapsed ticks / 18.2,
// computed as ticks * 10 / 182 in integers so that 200 ticks give 10 and 201 give 11.

#include "dialogue/console.h"

#include "control/visit.h"
#include "host/clock.h"
#include "modem/com_driver.h"
#include "pc/keyboard.h"

namespace tarvance {

namespace {

uint8_t upper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
}

// Waits as long as the modem holds CTS low; a signal (inside the wait) or the sysop's Alt-X
// still ends the program.
void wait_until_sent(Visit& v) {
  while (!com_tx_empty(v)) {
    if (v.pc.keyboard.hot_key_waiting())
      end_program(0);
    v.pc.idle();
  }
}

}  // namespace

void modem_send(Visit& v, const Text& text) {
  if (v.settings.dry_run)
    return;
  com_send_string(v, text);
  wait_until_sent(v);
}

void console_write(Visit& v, const Text& text) {
  modem_send(v, text);
  v.pc.console.write(text);
}

void console_write_line(Visit& v, const Text& text) {
  console_write(v, text + crlf);
}

void console_write_outside(Visit& v, const Text& text) {
  modem_send(v, text);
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
  return upper(com_read_byte(v));
}

void beep_caller(Visit& v) {
  com_put_char(v, kBel);
  wait_until_sent(v);
  delay_ms(v, 200);
  com_put_char(v, kBel);
  wait_until_sent(v);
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
  v.pc.sleep_ms(ms);
}

}  // namespace tarvance
