// Implementation details: the menu is paced by get_key's 50 ms, sleeping until a key or its
// limit; the limit of 20 whole seconds warns once and then ends the visit. Long-distance
// choices are settled by the options, the exchange list and limited access.

#include "dialogue/dial_menu.h"

#include "dialogue/console.h"
#include "dialogue/prompts.h"
#include "display/status_panels.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "screening/limited_access.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint16_t kMenuLimitSeconds = 20;

constexpr uint8_t kMaxDialNumber = 20;

// Choices B and C: the number with the long-distance prefix, where it may be dialled.
void long_distance_step(Visit& v, uint8_t choice) {
  v.state.long_distance = true;
  const LongDistanceChoice outcome = long_distance_choice(v);
  if (outcome == LongDistanceChoice::kNotAllowed) {
    grant_limited_access_or_end(v, 19, kReasonCannotCallBack);
  }
  v.state.dial_number = number_to_dial(v.door, choice);
  if (outcome == LongDistanceChoice::kExchangeNotListed) {
    grant_limited_access_or_end(v, 5, kReasonCannotCallBack);
  }
}

}  // namespace

Text number_to_dial(const DoorRecord& d, uint8_t choice) {
  Text local = copy_text(d.caller_phone, 5, 8);
  switch (choice) {
    case 'B': return copy_text("1-" + local, 1, kMaxDialNumber);
    case 'C': return copy_text("1-" + d.caller_phone, 1, kMaxDialNumber);
    default: return local;
  }
}

LongDistanceChoice long_distance_choice(Visit& v) {
  if (!v.settings.allow_long_distance) return LongDistanceChoice::kNotAllowed;
  return exchange_listed(v) ? LongDistanceChoice::kCallback
                            : LongDistanceChoice::kExchangeNotListed;
}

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
    uint8_t k = get_key(v, limit.due_us());
    if (limit.ran_out_twice())
      terminate_visit(v, kReasonCallerQuit);
    switch (k) {
      case 0:
        break;
      case 'A':
        console_write(v, Text("A") + crlf);
        return;
      case 'B':
      case 'C':
        console_write(v, Text::of_char(k) + crlf);
        long_distance_step(v, k);
        return;
      case 'D':
        modem_send(v, crlf);
        terminate_visit(v, kReasonCallerQuit);
      default:
        if (k >= '0' && k <= 'Z')
          com_put_char(v, kBel);
        break;
    }
  }
}

}  // namespace tarvance
