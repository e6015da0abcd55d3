// Implementation details: every command goes through modem_send, so in dry-run mode the DTR
// changes, the carrier test, the waits and the status texts remain while nothing reaches the
// modem. The escape is three Ctrl-A characters with nothing around them: the modem must have
// S2=1 and a guard time shorter than the 270 ms after the DTR drop. The dial command holds
// only dial characters: a caller's number is outside input, and ';', ',', letters and the like
// are modem commands and dial modifiers.

#include "modem/modem_commands.h"

#include "display/status_panels.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kMaxNumber = 20;

}  // namespace

bool dial_number_is_safe(const Text& number) {
  for (int i = 1; i <= number.length(); ++i) {
    uint8_t c = number.at(i);
    bool ok = (c >= '0' && c <= '9') || c == '-' || c == ' ' || c == '(' || c == ')';
    if (!ok) return false;
  }
  return true;
}

void hang_up(Visit& v) {
  v.state.carrier_watched = false;  // the door drops the caller itself
  if (v.state.on_connection) {
    // The caller's connection is the host's: no modem to hang up, and nothing of a modem's
    // commands may reach the caller's screen. The host ends the session when the door ends.
    com_wait_tx_empty(v);
    return;
  }
  com_dtr_off(v);
  delay_ms(v, 270);
  if (com_carrier(v)) {
    Text escape;
    repeat_char(escape, kCtrlA, 3);
    modem_send(v, escape);
    delay_ms(v, 1100);
    modem_send(v, "ATH0" + crlf);
    delay_ms(v, 1100);
  }
  com_dtr_on(v);
  delay_ms(v, 270);
  com_flush_tx(v);
  com_flush_rx(v);
}

void dial(Visit& v, const Text& number_in) {
  Text number = copy_text(number_in, 1, kMaxNumber);
  if (!dial_number_is_safe(number)) terminate_visit(v, kReasonNumberNotCallable);
  com_flush_tx(v);
  com_flush_rx(v);
  com_dtr_on(v);
  delay_ms(v, 500);
  select_visit_window(v, 1);
  clear_modem_result(v);
  show_activity(v, " Dialing " + number + "...");
  modem_send(v, "ATDT" + number + crlf);
  delay_ms(v, 3000);
}

void dial_when_due(Visit& v) {
  if (!timer_expired(v, v.state.redial_timer, kRedialWaitSeconds)) return;
  dial(v, v.state.dial_number);
  delay_ms(v, 350);
  v.state.redial_pending = false;
}

}  // namespace tarvance
