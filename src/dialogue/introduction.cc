// Implementation details: everything the caller reads goes out through console_write_line or a
// prompt and so is mirrored locally; the version mark is local only. Local colour changes set
// the console's foreground and keep its background.

#include "dialogue/introduction.h"

#include "dialogue/code_dialogue.h"
#include "dialogue/dial_menu.h"
#include "dialogue/prompts.h"
#include "display/status_panels.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

const Text kTitle{"TARVANCE CallBack Verifier for Spitfire"};
const Text kVersion{TARVANCE_VERSION};  // 2.01: the version the build and the package carry

// Box characters of code page 437.
constexpr uint8_t kDoubleHorizontal = 205, kDoubleVertical = 186;
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;

void show_banner(Visit& v) {
  Text bar;
  repeat_char(bar, kDoubleHorizontal, static_cast<uint8_t>(kTitle.length() + 4));
  modem_send(v, Text::of_char(kEsc) + "[2J");
  console_write_line(v, centre_text(Text::of_char(kTopLeft) + bar + kTopRight, 79));
  console_write_line(v, centre_text(Text::of_char(kDoubleVertical) + "  " +
                                        centre_text(kTitle, static_cast<uint8_t>(kTitle.length())) +
                                        "  " + kDoubleVertical,
                                    79));
  console_write_line(v, centre_text(Text::of_char(kBottomLeft) + bar + kBottomRight, 79));
}

void show_version_mark(Visit& v) {
  TextConsole& con = v.pc.console;
  int column = con.where_column();
  int row = con.where_row();
  con.set_text_colour(12);
  con.go_to(65, 2);
  con.write(Text("Version ") + kVersion);
  con.go_to(column, row);
  con.set_text_colour(2);
}

// A text of the code dialogue, a line each; with `blank_after` its last line is followed by LF
// (a blank line follows).
void write_code_lines(Visit& v, const std::vector<Text>& lines, bool blank_after) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    console_write_line(v, indent + lines[i] + (last && blank_after ? Text::of_char(kLf) : Text()));
  }
}

// `code` is the code path for a caller on the BBS's connection: the lines about the callback
// and the caller's modem, which would not be true for them, come from its texts.
void show_explanation(Visit& v, const CodePath* code) {
  TextConsole& con = v.pc.console;
  const char* const before_name[] = {
      "TARVANCE, the callback verifier, is designed to allow a new user to",
      "become quickly validated via telephone.  This program will attempt to",
      "call you back at the Number you entered during your logon process.",
      "You will then be prompted to enter your Password.  Provided you answer",
  };
  if (code != nullptr) {
    write_code_lines(v, code_explanation(*code), true);
  } else {
    for (const char* line : before_name)
      console_write_line(v, indent + line);
    console_write_line(
        v, indent + "correctly, you will become a validated user, with increased privileges." + kLf);
  }
  console_write_line(v, indent + "We have you logged in as:" + crlf);
  con.set_text_colour(14);
  console_write(v, indent + indent + "   ");
  console_write_outside(v, v.door.caller_name);
  console_write(v, "     Phone Number: ");
  console_write_outside(v, v.door.caller_phone);
  console_write(v, crlf + crlf);
  con.set_text_colour(2);
  console_write_line(v,
                     indent + "If this is NOT correct, you need to return to the BBS and make the");
  console_write_line(v, indent + "necessary corrections, then run TARVANCE again." + kLf);
  if (code != nullptr) {
    write_code_lines(v, code_explanation_end(*code), false);
    return;
  }
  console_write_line(
      v, indent + "In order for all this to work properly, your Modem should be set in");
  console_write_line(
      v, indent + "Auto-Answer Mode.  If your modem is not in this Mode, or you are not");
  console_write_line(v,
                     indent + "sure, then when TARVANCE calls you back, type ATA, then hit Enter.");
}

}  // namespace

bool caller_already_validated(const Visit& v) {
  return v.door.current_level >= v.settings.grant_level;
}

void run_introduction(Visit& v) {
  // A caller without a modem line, where a code can be sent, is on the BBS's connection.
  std::unique_ptr<CodePath> code = open_caller_line(v);
  v.state.carrier_watched = true;  // until the click
  modem_send(v, crlf);
  v.pc.console.set_text_colour(7);
  show_banner(v);
  show_version_mark(v);
  v.state.dial_number = number_to_dial(v.door, 'A');
  check_bad_number(v);
  show_explanation(v, code.get());
  ask_yes_no(v, crlf + indent + "Are you ready to proceed (Y/N) ? ");
  delay_ms(v, 250);
  clear_current_window(v);

  if (caller_already_validated(v)) {
    beep_caller(v);
    terminate_visit(v, kReasonAlreadyValidated);
  }
  if (!v.settings.skip_duplicate_check)
    check_already_verified(v);
  check_area_code(v);
  if (code) run_code_dialogue(v, *code);
  if (!v.state.long_distance) {
    dial_menu(v);
  } else if (v.settings.allow_long_distance) {
    // The area-code list allows this caller's area code: a call to the local part alone would
    // reach a number in the BBS's own area, so the callback dials the full number with the
    // long-distance prefix, as the menu's choice C does.
    v.state.dial_number = number_to_dial(v.door, 'C');
  }
  select_visit_window(v, 2);
  if (v.state.long_distance && !v.settings.allow_long_distance) {
    upgrade_access(v, UpgradeMode::kLimited);
  }
  // Only dial characters may follow the modem's dial command; anything else the caller typed
  // at logon (a modem command, a dial modifier) is never dialled.
  if (!dial_number_is_safe(v.state.dial_number))
    terminate_visit(v, kReasonCannotCallBack);

  console_write_line(v, crlf + indent + "TARVANCE will call you back at " + v.state.dial_number +
                            " in about 10 seconds.  " + crlf);
  ask_yes_no(v, indent + "Ready (Y/N) ? ");
  redraw_activity(v);
  console_write_line(v,
                     crlf + indent + "Now put your Modem in Auto-Answer Mode, or simply type ATA,");
  console_write_line(v, indent + "then hit the ENTER key.  Back in 10-20 seconds...   < CLICK >");
  start_timer(v, v.state.redial_timer);
  show_activity(v, " Waiting to dial... ");
  v.pc.console.go_to(7, v.pc.console.where_row());
}

}  // namespace tarvance
