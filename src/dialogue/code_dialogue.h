#pragma once
// The code dialogue: how a caller who has no modem line under them (a telnet caller on the
// BBS's connection, host/session_line.h) proves their number. The introduction runs as for a
// modem caller up to and including the screening; the dial-choice menu, which only chooses how
// a callback is dialled, is not shown. A local number is sent to as the menu's choice A would
// be called, and so is a long-distance number the area-code list allows (with LD); a
// long-distance number without LD gets limited access, as a modem caller does. Then the ways
// the sysop has set up are offered, the limits are checked, a code is drawn and delivered, and
// the caller types it back, within 5 minutes of the send: three wrong codes end the visit as
// three wrong passwords do, and the right one gives exactly what a verified callback gives.

#include <memory>
#include <vector>

#include "phone/code_settings.h"
#include "phone/code_texts.h"
#include "phone/code_way.h"

namespace tarvance {

struct Visit;

/// How long the caller has to type the code, from its send.
inline constexpr uint16_t kCodeEntrySeconds = 5 * 60;
/// The most characters of an answer.
inline constexpr uint8_t kCodeAnswerMax = 14;

/// The code path of one visit: its settings, its texts and its ways.
struct CodePath {
  CodeSettings settings;
  CodeTexts texts;
  std::vector<std::unique_ptr<CodeWay>> ways;
};

/// The introduction's first step: installs the serial driver on the door file's port. When the
/// sysop has set up a way to send codes and the caller has no modem line (the port has no line
/// set, or a lending front end refused it with "no call is up" or "challenge not seen"), the
/// port is wired to the caller's connection first, and the code path is returned; null for a
/// caller on a modem line (every other failure of the line keeps the door's ending for it).
std::unique_ptr<CodePath> open_caller_line(Visit& v);

/// The explanation's lines before the caller's name, and its closing lines, for a caller on
/// the connection (from the code texts, in place of those about the callback and the modem).
const std::vector<Text>& code_explanation(const CodePath& code);
const std::vector<Text>& code_explanation_end(const CodePath& code);

/// After the screening: the offer, the limits, the send and the code's entry. Never returns.
[[noreturn]] void run_code_dialogue(Visit& v, CodePath& code);

}  // namespace tarvance
