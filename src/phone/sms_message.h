#pragma once
// A text message as the door sends it: the caller's number in international form, the text in
// the GSM 7-bit default alphabet (what every phone shows), and the SMS-SUBMIT PDU that a GSM
// modem in PDU mode takes (3GPP TS 23.040): no service centre given (the SIM's own), first
// octet 11h (SMS-SUBMIT, relative validity), message reference 0 (the modem puts its own),
// the number international (type 91h), protocol 0, data coding 0 (7-bit), validity FFh (the
// longest the network keeps it), the text packed seven bits a character.

#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace tarvance {

/// The most characters of one message in the 7-bit alphabet (an escaped character takes two).
inline constexpr int kSmsMaxSeptets = 160;

/// The international number (digits, country code first, no "+") of a door-file phone written
/// AAA-EEE-NNNN (a separator of "-", " " or "." between the groups), for `country_code`;
/// nothing when the phone is not of that form.
std::optional<std::string> international_number(const Text& phone, int country_code);
/// The number as a caller reads it: "+1 415 555 0123".
std::string shown_number(const std::string& international, int country_code);

/// `text` (code page 437) in the GSM 7-bit default alphabet with its extension table, unpacked
/// one septet a byte; a character the alphabet lacks becomes "?". Cut at kSmsMaxSeptets.
std::string gsm7_septets(std::string_view text);
/// The same text as a modem in text mode with the character set "GSM" or "IRA" takes it:
/// printable ASCII, "?" for anything else, Ctrl-Z and ESC never.
std::string sms_plain_text(std::string_view text);

/// The SMS-SUBMIT PDU in hex for `international` and `text`, and the count of its TPDU octets
/// (what AT+CMGS=<length> takes: the octets after the service-centre part).
std::string submit_pdu(const std::string& international, std::string_view text, int& tpdu_octets);

}  // namespace tarvance
