#pragma once
// The loop that dials the caller back, reads the modem's result strings and acts on them.

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// What the loop does with a result line.
enum class ResultAction {
  kNothing,       // OK, NO DIAL, NO ANSWER, their codes, anything not in the table
  kConnect,       // the password challenge
  kIncomingCall,  // RING: answer, tell off, drop
  kNoCarrier,     // a failed attempt, not answered
  kError,         // the visit ends (kReasonModemError)
  kBusy,          // a failed attempt, busy
};

/// The verbal results, each followed by its numeric code, that a result line is looked up in.
inline const Text kResultTable{"OK0CONNECT1RING2NO CARRIER3ERROR4NO DIAL6BUSY7NO ANSWER8"};

/// How long a dial may go without a result the loop acts on before the attempt counts as not
/// answered: more than this many whole seconds after the dial's own waits.
inline constexpr uint16_t kResultWaitSeconds = 60;

/// The action for a finished result line: any line holding CONNECT, and "5" and "10", are a
/// connection; otherwise the action of the place in kResultTable where the whole line is first
/// found.
ResultAction result_action(Text result);

/// One key of the result line being assembled: printable keys are added (the line is kept to
/// 20 characters), other keys but CR ignored. At CR the Modem Result field is shown, and the
/// line's action is given and the line emptied.
std::optional<ResultAction> collect_result_key(Visit& v, uint8_t key);

/// Never returns: the program ends inside it.
void callback_loop(Visit& v);
void handle_incoming_call(Visit& v);
void handle_call_failure(Visit& v);

}  // namespace tarvance
