/*
 * Builds the expected caller output as plain strings, with names and numbers inserted unchanged.
 * The introduction embeds the banner, while the menu and the click text stand alone, so a test can
 * join the pieces in the order of the visit.
 */
#include "caller_texts.h"

namespace tarvance::testing {

namespace {

// Spelled out here instead of using the indent from text.h, so a change to that constant does not
// silently change the expected text too.
const std::string kIndent(6, ' ');
const std::string kEsc = "\x1b";

}  // namespace

std::string banner() {
  // The bar matches the 39-character title with two spaces on each side; with corners and margins
  // a line is 17 + 45 + 17 = 79 columns.
  std::string bar(43, '\xCD');
  std::string side(17, ' ');
  return side + "\xC9" + bar + "\xBB" + side + "\r\n" + side + "\xBA  " +
         "TARVANCE CallBack Verifier for Spitfire" + "  \xBA" + side + "\r\n" + side + "\xC8" +
         bar + "\xBC" + side + "\r\n";
}

std::string introduction(const std::string& name, const std::string& phone) {
  // The extra line feed before some CR LF pairs belongs to the expected bytes; tidying it away
  // would break an exact comparison.
  return "\r\n" + kEsc + "[2J" + banner() + kIndent +
         "TARVANCE, the callback verifier, is designed to allow a new user to\r\n" + kIndent +
         "become quickly validated via telephone.  This program will attempt to\r\n" + kIndent +
         "call you back at the Number you entered during your logon process.\r\n" + kIndent +
         "You will then be prompted to enter your Password.  Provided you answer\r\n" + kIndent +
         "correctly, you will become a validated user, with increased privileges.\n\r\n" + kIndent +
         "We have you logged in as:\r\n\r\n" + kIndent + kIndent + "   " + name +
         "     Phone Number: " + phone + "\r\n\r\n" + kIndent +
         "If this is NOT correct, you need to return to the BBS and make the\r\n" + kIndent +
         "necessary corrections, then run TARVANCE again.\n\r\n" + kIndent +
         "In order for all this to work properly, your Modem should be set in\r\n" + kIndent +
         "Auto-Answer Mode.  If your modem is not in this Mode, or you are not\r\n" + kIndent +
         "sure, then when TARVANCE calls you back, type ATA, then hit Enter.\r\n" + "\r\n" +
         kIndent + "Are you ready to proceed (Y/N) ? Yes\r\n";
}

std::string menu(const std::string& local, const std::string& phone) {
  // With the defaults, B offers 1-555-0123 and C offers 1-415-555-0123. No line end follows the
  // prompt, because the answer continues that line.
  return "\r\n\r\n" + kIndent + "How should TARVANCE dial your phone number:\r\n\r\n" + kIndent +
         "   A) " + local + "\r\n" + kIndent + "   B) 1-" + local + "\r\n" + kIndent + "   C) 1-" +
         phone + "\r\n" + kIndent + "   D) Quit & Return to BBS\r\n\r\n" + kIndent +
         "Enter A, B, C or D: ";
}

std::string click(const std::string& number) {
  return "\r\n" + kIndent + "TARVANCE will call you back at " + number +
         " in about 10 seconds.  \r\n\r\n" + kIndent + "Ready (Y/N) ? Yes\r\n" + "\r\n" + kIndent +
         "Now put your Modem in Auto-Answer Mode, or simply type ATA,\r\n" + kIndent +
         "then hit the ENTER key.  Back in 10-20 seconds...   < CLICK >\r\n";
}

}  // namespace tarvance::testing
