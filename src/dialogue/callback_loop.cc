// Implementation details: the loop reads one key a pass through get_key (50 ms), so the modem
// and the sysop's keyboard feed the same result line; a pass without a key does nothing until
// the redial or the result wait is due, so get_key sleeps until a key or that moment. The lookup is
// a substring search in the result table, so a piece of the table (NO, R, CON) takes the action of
// where it is first found. Only the first failure handler restarts redial_timer: after an
// intercepted call the redial follows as soon as the timer allows. A dial whose result never comes
// (a modem that says nothing, or only results the loop ignores) counts as not answered once
// kResultWaitSeconds have passed, so the loop never waits forever; the modem is hung up first,
// so the door never leaves it dialling or connected to a callee when it gives up.

#include "dialogue/callback_loop.h"

#include "dialogue/console.h"
#include "dialogue/password.h"
#include "display/status_panels.h"
#include "files/activity_log.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint8_t kMaxResult = 20;
constexpr uint8_t kMaxStoredResult = 80;
constexpr uint16_t kCarrierWaitSeconds = 20;
constexpr uint8_t kMaxAttempts = 3;

void log_line(Visit& v, const Text& text) {
  if (v.settings.logging_enabled) log_write_line(v, text);
}

void failed_attempt(Visit& v, bool not_answered) {
  v.state.no_answer = not_answered;
  handle_call_failure(v);
  v.state.no_answer = false;
}

void act_on(Visit& v, ResultAction action) {
  switch (action) {
    case ResultAction::kNothing:
      break;
    case ResultAction::kConnect:
      v.state.awaiting_result = false;
      password_challenge(v);
      break;
    case ResultAction::kIncomingCall:
      handle_incoming_call(v);
      break;
    case ResultAction::kNoCarrier:
      failed_attempt(v, true);
      break;
    case ResultAction::kError:
      terminate_visit(v, kReasonModemError);
    case ResultAction::kBusy:
      failed_attempt(v, false);
      break;
  }
}

}  // namespace

ResultAction result_action(Text result) {
  if (count_occurrences(result, "CONNECT") > 0) result = "CONNECT";
  if (result == Text("5") || result == Text("10")) result = "CONNECT";
  switch (find_nth(kResultTable, result, 1)) {
    case 4:
    case 11:
      return ResultAction::kConnect;
    case 12:
    case 16:
      return ResultAction::kIncomingCall;
    case 17:
    case 27:
      return ResultAction::kNoCarrier;
    case 28:
    case 33:
      return ResultAction::kError;
    case 42:
    case 46:
      return ResultAction::kBusy;
    default:  // 0 (not found), OK, NO DIAL, NO ANSWER and their codes
      return ResultAction::kNothing;
  }
}

std::optional<ResultAction> collect_result_key(Visit& v, uint8_t key) {
  Text& text = v.state.modem_result_text;
  if (key >= 32 && key <= 126) {
    text = copy_text(text + key, 1, kMaxResult);
    return std::nullopt;
  }
  if (key != kCr) return std::nullopt;
  show_modem_result(v);
  ResultAction action = result_action(text);
  text = Text();
  return action;
}

void callback_loop(Visit& v) {
  VisitState& s = v.state;
  for (;;) {
    // A pass without a key does something only once the redial or the result wait is due.
    const int64_t due = s.redial_pending    ? timer_due_us(v, s.redial_timer, kRedialWaitSeconds)
                        : s.awaiting_result ? timer_due_us(v, s.result_timer, kResultWaitSeconds)
                                            : kForever;
    uint8_t key = get_key(v, due);
    if (std::optional<ResultAction> action = collect_result_key(v, key)) {
      act_on(v, *action);
    }
    if (s.redial_pending) {
      dial_when_due(v);
      if (!s.redial_pending) {
        s.awaiting_result = true;
        start_timer(v, s.result_timer);
      }
    } else if (s.awaiting_result && timer_expired(v, s.result_timer, kResultWaitSeconds)) {
      hang_up(v);
      failed_attempt(v, true);
    }
    store_modem_result(v, copy_text(" " + s.modem_result_text + " ", 1, kMaxStoredResult));
  }
}

void handle_incoming_call(Visit& v) {
  v.state.awaiting_result = false;
  show_activity(v, " Uh-oh...Incoming Call Detected.");
  com_send_string(v, "ATA" + crlf);
  delay_ms(v, 250);
  Timer t;
  start_timer(v, t);
  // Tested after every event, and the wait ends when the limit does: the carrier is seen as it
  // comes, and the limit ends on time, without waking in between.
  for (;;) {
    if (timer_expired(v, t, kCarrierWaitSeconds)) terminate_visit(v, kReasonNoCarrierOnAnswer);
    if (com_carrier(v)) break;
    v.pc.loop.run_once(timer_due_us(v, t, kCarrierWaitSeconds));
  }
  modem_send(v, v.message_slot(20) + crlf);
  delay_ms(v, 1500);
  hang_up(v);
  delay_ms(v, 200);
  modem_send(v, "ATZ" + crlf);
  delay_ms(v, 250);
  show_activity(v, " Incoming Call Dumped. <grin> ");
  log_line(v, indent + "Incoming call intercepted and \"politely terminated.\"");
  delay_ms(v, 1000);
  v.state.redial_pending = true;
}

void handle_call_failure(Visit& v) {
  VisitState& s = v.state;
  s.awaiting_result = false;
  ++s.attempt_count;
  Text n = number_to_text(s.attempt_count);
  show_activity(v, (s.no_answer ? " No Answer on attempt " : " Busy on attempt ") + n + ".");
  log_line(v, indent + "Phone " + (s.no_answer ? "did not answer" : "was busy") +
                  " on attempt # " + n + ".");
  if (s.attempt_count == kMaxAttempts) {
    show_activity(v, " No answer on 3 attempts.  I quit.");
    log_line(v, indent + "No connection on 3 attempts.  Program halted.");
    delay_ms(v, 3000);
    close_visit_windows(v);
    terminate_visit(v, kReasonNoConnection);
  }
  hang_up(v);
  s.redial_pending = true;
  start_timer(v, s.redial_timer);
}

}  // namespace tarvance
