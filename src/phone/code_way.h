#pragma once
// A way of proving a caller's number with a one-time code, for a caller who has no modem line
// under them (a telnet caller on the BBS's connection): a text message (phone/sms_way.h), a
// spoken call through a voice modem, ... Each way is one small piece behind this interface. The
// code dialogue (dialogue/code_dialogue.h) runs the screening, checks the limits that every way
// shares (phone/code_limits.h), offers the ways the sysop has set up, draws the code, has the
// chosen way deliver it, and reads it back from the caller. A way knows nothing of the limits,
// of the caller's typing or of the visit's ending: it delivers, and says how that went.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "phone/one_time_code.h"
#include "text/text.h"

namespace tarvance {

struct Visit;
class CodeTexts;
struct CodeSettings;

/// The caller's phone as every way takes it.
struct PhoneNumber {
  /// As the door file holds it: "415-555-0123".
  Text national;
  /// Digits only, the country code first, without "+": "14155550123".
  std::string international;
  /// As a callback would dial it: the local number ("555-0123"), or "1-" and the whole number
  /// for a long-distance number the area-code list allows.
  Text dial;
};

/// How a delivery came out.
enum class Delivery {
  /// The way's far end confirmed it: the network took the text (+CMGS), the callee heard the
  /// code, the sysop's command exited 0.
  kDelivered,
  /// Handed on without a confirmation (a file in an SMS spool, a send whose result did not come
  /// in time): the code may still arrive, and the caller is asked for it all the same.
  kHandedOn,
  /// Nothing reached the phone (no SIM, no network, an error from the network, a busy line
  /// three times, a command that failed): the caller is told so, and the visit ends.
  kFailed,
};

/// What a way reports of a delivery.
struct DeliveryReport {
  Delivery delivery = Delivery::kFailed;
  /// For the sysop's screen and the log, never the code: "+CMS ERROR: 500 (unknown error)",
  /// "handed to smsd as /var/spool/sms/outgoing/tarvance.1a2b3c".
  std::string detail;
};

class CodeWay {
 public:
  virtual ~CodeWay() = default;

  /// The way's name, as the settings, the log and --check spell it: "sms", "voice".
  virtual std::string_view name() const = 0;
  /// What the caller is offered, one line without indent or line end: "a text message to
  /// +1 415 555 0123". Taken from the code texts, so that the sysop words it.
  virtual Text offer(const PhoneNumber& number) const = 0;
  /// Delivers `code` to `number`. Runs inside the visit's event loop (every wait a wait of the
  /// loop, each bounded); shows its progress on the sysop's screen (show_activity) and logs
  /// each step, naming the code nowhere (not on the screen, in the log, on standard error, in
  /// a screen dump). May tell the caller what happens meanwhile ("Calling you now...") through
  /// the console. Returns once the way is done with the code; never ends the visit itself,
  /// except as every wait may (the sysop's Alt-X, a signal, the caller's carrier lost).
  virtual DeliveryReport deliver(Visit& v, const PhoneNumber& number, const OneTimeCode& code) = 0;
  /// The code texts that tell the caller the code has come (kDelivered), and that it may come
  /// (kHandedOn), before they are asked for it.
  virtual std::string_view delivered_text() const { return "Sent"; }
  virtual std::string_view handed_on_text() const { return "MayBeLate"; }
};

/// The ways the sysop has set up in tarvance.conf, in the order they are offered; empty when
/// there is none (the code path is then off, and a caller without a modem line keeps the
/// door's ending for no line). A new way is one line here and its own files.
std::vector<std::unique_ptr<CodeWay>> code_ways(const CodeSettings& settings,
                                                const CodeTexts& texts);

}  // namespace tarvance
