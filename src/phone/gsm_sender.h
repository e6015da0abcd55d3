#pragma once
// A text message sent through a GSM modem on a line of its own, by the AT commands of 3GPP TS
// 27.007 and 27.005: echo off and numeric errors, AT+CPIN? (the SIM ready: the door never
// gives a PIN or a PUK), AT+CREG? (registered at home or roaming), the message mode, then
// AT+CMGS, its prompt ("> ", or ">" on modems that drop the blank), the text and Ctrl-Z, and
// +CMGS: <mr> then OK, or +CMS ERROR: <n>. Each wait is bounded: a command 5 s, the prompt
// 10 s (then ESC, which abandons the message), the network's result 60 s (then the message
// counts as handed on: it may still arrive). Lines the modem sends of its own accord (RING,
// +CMTI, +CREG) are passed over.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "phone/code_settings.h"
#include "phone/code_way.h"

namespace tarvance {

class EventLoop;
class SerialLine;

/// The bounds of the waits.
inline constexpr int64_t kGsmCommandWaitMs = 5000;
inline constexpr int64_t kGsmPromptWaitMs = 10000;
inline constexpr int64_t kGsmResultWaitMs = 60000;
/// How long a node waits in line for another node's use of the modem (its UUCP lock).
inline constexpr int64_t kGsmLockWaitMs = 90000;

/// Where the sender tells of each step (for the sysop's screen and the log); the text never
/// holds the message itself.
using SmsStepNote = std::function<void(std::string_view step)>;

/// Sends `text` to `international` (digits, no "+") over `line`, a modem already opened, in
/// `mode`. kDelivered on +CMGS; kHandedOn when the result did not come in time; kFailed with
/// the modem's words otherwise ("+CMS ERROR: 500 (unknown error)", "the SIM needs its PIN").
DeliveryReport send_sms_over(EventLoop& loop, SerialLine& line, SmsMode mode,
                             const std::string& international, std::string_view text,
                             const SmsStepNote& note);

/// Takes the modem's UUCP lock in `lock_directory` (waiting in line up to kGsmLockWaitMs),
/// opens `line_name` (a device, rfc2217:// or ip232://, as a COM port's line), sends, closes
/// and unlocks.
DeliveryReport send_sms_by_modem(EventLoop& loop, const std::string& line_name,
                                 const std::string& lock_directory, SmsMode mode,
                                 const std::string& international, std::string_view text,
                                 const SmsStepNote& note);

/// The words for a +CMS ERROR code ("500" → "unknown error"); empty for one not known.
std::string_view cms_error_words(int code);

}  // namespace tarvance
