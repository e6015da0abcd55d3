// Implementation details: waits go through the platform's one event loop, so a pause costs no
// CPU and the serial interrupt runs meanwhile.
//
// While the caller is on the line the carrier is looked at after every wake of a pause and
// before every text for the caller, so a caller who hangs up ends the visit at once: the
// modem's NO CARRIER is never read as keys and nothing is upgraded for nobody. Whatever the
// state, a text for the caller never goes to a modem that shows its carrier gone, which would
// take it as commands.

#include "modem/console_output.h"

#include "modem/com_driver.h"
#include "pc/keyboard.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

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

}  // namespace

void modem_send(Visit& v, const Text& text) {
  if (v.settings.dry_run) return;
  com_send_string(v, text);
  com_wait_tx_empty(v);
}

void console_write(Visit& v, const Text& text) {
  to_caller(v, text);
  v.pc.console.write(text);
}

void console_write_line(Visit& v, const Text& text) { console_write(v, text + crlf); }

void console_write_outside(Visit& v, const Text& text) {
  to_caller(v, text);
  v.pc.console.write_glyphs(text);
}

void beep_caller(Visit& v) {
  com_put_char(v, kBel);
  com_wait_tx_empty(v);
  delay_ms(v, 200);
  com_put_char(v, kBel);
  com_wait_tx_empty(v);
}

void watch_caller(Visit& v) {
  watch_carrier(v);
  while (v.pc.keyboard.key_waiting()) {
    const uint16_t key = v.pc.keyboard.read_key();
    if ((key & 0xFF) == 0 && (key >> 8) == scan::kAltX) end_visit(v, DirectEnding::kSysopExit);
  }
}

void delay_ms(Visit& v, uint16_t ms) {
  if (ms == 0) return;
  sleep_until(v, v.pc.loop.now_us() + ms * int64_t{1000});
}

void sleep_until(Visit& v, int64_t end_us, const std::function<bool()>& ready) {
  while (v.pc.loop.now_us() < end_us && !(ready && ready())) {
    v.pc.loop.run_once(end_us);
    watch_carrier(v);
  }
}

}  // namespace tarvance
