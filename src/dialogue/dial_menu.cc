// Implementation details: the menu is paced by get_key's 50 ms; its limit of 20 whole seconds
// warns once and then ends the visit. Long-distance choices are settled by the options, the
// exchange list and limited access.

#include "dialogue/dial_menu.h"

#include "control/termination.h"
#include "control/visit.h"
#include "dialogue/console.h"
#include "dialogue/prompts.h"
#include "display/status_panels.h"
#include "modem/com_driver.h"
#include "screening/screening.h"
#include "screening/limited_access.h"
#include "text/text_helpers.h"

namespace tarvance {

namespace {

constexpr uint16_t kMenuLimitSeconds = 20;

// Choices B and C: the number with the long-distance prefix.
void long_distance_choice(Visit& v, const Text& number) {
  if (v.settings.allow_long_distance) {
    v.state.dial_number = copy_text(number, 1, 20);
    if (exchange_listed(v))
      return;
    grant_limited_access_or_end(v, 5, 8);
  }
  grant_limited_access_or_end(v, 19, 8);
}

}  // namespace

void dial_menu(Visit& v) {
  open_visit_windows(v);

  const Text& number = v.state.dial_number;
  console_write_line(v,
                     crlf + crlf + indent + "How should TARVANCE dial your phone number:" + crlf);
  // The numbers are the caller's logon text: shown locally as glyphs.
  console_write(v, indent + "   A) ");
  console_write_outside(v, number);
  console_write(v, crlf + indent + "   B) 1-");
  console_write_outside(v, number);
  console_write(v, crlf + indent + "   C) 1-");
  console_write_outside(v, v.door.caller_phone);
  console_write(v, crlf);
  console_write_line(v, indent + "   D) Quit & Return to BBS" + crlf);

  WarnedLimit limit(v, indent + "Enter A, B, C or D: ", kMenuLimitSeconds, 50);
  for (;;) {
    uint8_t k = get_key(v);
    if (limit.ran_out_twice())
      terminate_visit(v, 2);
    switch (k) {
      case 0:
        break;
      case 'A':
        console_write(v, Text("A") + crlf);
        return;
      case 'B':
        console_write(v, Text("B") + crlf);
        v.state.long_distance = true;
        long_distance_choice(v, "1-" + number);
        return;
      case 'C':
        console_write(v, Text("C") + crlf);
        v.state.long_distance = true;
        long_distance_choice(v, "1-" + v.door.caller_phone);
        return;
      case 'D':
        modem_send(v, crlf);
        terminate_visit(v, 2);
      default:
        if (k >= '0' && k <= 'Z')
          com_put_char(v, kBel);
        break;
    }
  }
}

}  // namespace tarvance
