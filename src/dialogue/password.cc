// Implementation details: the password is compared without regard to the case of a to z, in
// time that does not depend on how much of it matched; it is never shown or logged (the local
// screen shows one asterisk per character, the caller's echo is asterisks too). On a line whose
// modem lines come by message the test for the callee's carrier waits a little for the DCD
// report; from there on the carrier is watched to the end. The copies the challenge makes (the
// expected text, each answer, what the receive ring held) are wiped however the challenge ends.

#include "dialogue/password.h"

#include "dialogue/prompts.h"
#include "display/status_panels.h"
#include "files/activity_log.h"
#include "host/secret_wipe.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint8_t kPasswordMax = 14;
constexpr uint8_t kMiddleDot = 250;
// How long a line whose modem lines come by message is given for the DCD report of a
// connection it has already seen the CONNECT text of.
constexpr int64_t kDcdReportGraceUs = 2000000;

// Whether the callee's carrier is there. An RFC 2217 server polls its device's modem lines, so
// its report of DCD can come well after the CONNECT text that went before it.
bool carrier_present(Visit& v) {
  if (com_carrier(v)) return true;
  if (!com_lines_by_message(v)) return false;
  return v.pc.loop.wait_for([&] { return com_carrier(v); },
                            v.pc.loop.now_us() + kDcdReportGraceUs);
}

// Equal when both texts have the same length and characters. Every call looks at the same
// number of bytes, so the time taken says nothing about where a guess went wrong.
bool same_text(const Text& a, const Text& b) {
  unsigned diff = static_cast<unsigned>(a.length() ^ b.length());
  for (int i = 0; i < Text::kMaxLength; ++i) {
    uint8_t x = i < a.length() ? a.data()[i] : 0;
    uint8_t y = i < b.length() ? b.data()[i] : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

Text dots(int n) {
  Text t;
  repeat_char(t, kMiddleDot, static_cast<uint8_t>(n));
  return t;
}

Text box_line(uint8_t left, uint8_t fill, uint8_t right) {
  Text inner;
  repeat_char(inner, fill, 51);
  return indent + "     " + Text::of_char(left) + inner + Text::of_char(right);
}

Text password_prompt() { return indent + "Enter your Password: "; }

/// Reads answers to the prompt until one is right, or ends the visit at the third wrong one.
/// The expected text and each answer are wiped when it returns.
void ask_password(Visit& v) {
  Text expected = v.door.caller_password;
  WipeOnExit forget_expected(expected);
  upper_case(expected);
  for (;;) {
    Text answer = input_line(v, kPasswordMax, true);
    WipeOnExit forget_answer(answer);
    com_flush_rx(v);  // the ring held the answer too
    upper_case(answer);
    if (same_text(answer, expected)) {
      console_write_line(v, Text("   CORRECT!!   Validation in process.") + crlf);
      break;
    }
    switch (v.state.password_tries) {
      case 1:
        console_write_line(v, "   INCORRECT!!  Please enter again.");
        break;
      case 2:
        console_write_line(v, "   Still INCORRECT!!  ONE more chance!!");
        break;
      default:
        console_write_line(
            v, Text("   INCORRECT Again!!") + crlf + crlf + "Too many errors.  Goodbye.");
        delay_ms(v, 1000);
        log_write_line(v, indent + "Incorrect Password entered 3 times.  Program halted.");
        hang_up(v);
        end_visit(v, DirectEnding::kWrongPasswords);
    }
    console_write(v, password_prompt());
    ++v.state.password_tries;
  }
}

}  // namespace

void password_challenge(Visit& v) {
  show_activity(v, " Oh, Goodie!!!..... a Connection!!");
  modem_send(v, Text::of_char(kEsc) + "[2J");
  if (!carrier_present(v)) {
    v.pc.sysop_line("no carrier present.  Aborted.");
    delay_ms(v, 4000);
    end_visit(v, DirectEnding::kNoCarrierOnCallback);
  }
  v.state.carrier_watched = true;  // the caller is on the line again, to the end
  v.state.called_back = true;
  console_write(v, crlf + crlf + indent + "This is TARVANCE calling for ");
  console_write_outside(v, v.door.caller_name);
  console_write_line(v, Text(".") + crlf);
  delay_ms(v, 250);
  com_flush_tx(v);
  com_flush_rx(v);
  console_write(v, password_prompt());
  show_password_line(v, v.door.caller_name);
  // Every copy the challenge makes is gone, its frames' included, before the upgrade.
  run_wiping_stack([&v] { ask_password(v); });
  upgrade_access(v, UpgradeMode::kFull);
  show_success_screen(v);
  terminate_visit(v, verified_reason(v));
}

uint8_t verified_reason(const Visit& v) {
  if (v.state.long_distance) return kReasonVerifiedLongDistance;
  return v.settings.hang_up_after_upgrade ? kReasonVerifiedHangUp : kReasonVerified;
}

void show_success_screen(Visit& v) {
  modem_send(v, Text::of_char(kEsc) + "[2J");
  clear_current_window(v);
  Text congratulations = Text::of_char(186) + "    Congratulations, you've been TARVANCED!!!" +
                         "      " + Text::of_char(186);
  console_write_line(v, box_line(201, 205, 187));
  console_write_line(v, box_line(186, ' ', 186));
  console_write_line(v, indent + "     " + congratulations);
  console_write_line(v, box_line(186, ' ', 186));
  console_write_line(v, box_line(200, 205, 188));
  console_write_line(v, crlf + indent + indent + "NEW SECURITY LEVEL" + dots(6) + ": " +
                            number_to_text_width(v.door.new_level, 4));
  console_write_line(v, crlf + indent + indent + "NEW DAILY ACCESS TIME" + dots(3) + ": " +
                            number_to_text_width(v.settings.grant_minutes, 4) + crlf);
  log_write_line(v, indent + v.door.caller_name +
                        " verified. SL =" + number_to_text(v.door.new_level) +
                        " VT=" + number_to_text(v.settings.grant_minutes));
  delay_ms(v, 2500);
}

}  // namespace tarvance
