// Implementation details: the caller's replies come through the same console and prompts as a
// modem caller's, so the connection carries exactly what a modem line would. The code's entry
// is timed on the tick timer from the moment the way was done sending; the code's own life and
// the counts' windows run on the clocks phone/ gives them. The code is handed only to the way;
// the caller's answer is wiped as soon as it has been compared, and the answers' frames with
// it. Each refusal, send and answer is one line in the log and on the sysop's screen, which
// say that a code went and whether the answer was right, never what it was.

#include "dialogue/code_dialogue.h"

#include "dialogue/console.h"
#include "dialogue/dial_menu.h"
#include "dialogue/password.h"
#include "dialogue/prompts.h"
#include "display/status_panels.h"
#include "files/activity_log.h"
#include "host/secret_wipe.h"
#include "modem/com_driver.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "pc/dos_files.h"
#include "phone/code_limits.h"
#include "phone/sms_message.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/timer.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

// Text `name` to the caller after a blank line, each of its lines indented.
void say(Visit& v, const CodePath& code, std::string_view name) {
  const std::vector<Text>& lines = code.texts.lines(name);
  for (size_t i = 0; i < lines.size(); ++i) {
    console_write_line(v, (i == 0 ? crlf : Text()) + indent + lines[i]);
  }
}

// The caller's one line, the sysop's note (screen and log) and the ending.
[[noreturn]] void refuse(Visit& v, const CodePath& code, std::string_view text,
                         const std::string& why, uint8_t reason) {
  beep_caller(v);
  say(v, code, text);
  log_write_line(v, indent + Text("No code sent: " + why));
  v.pc.report("no code sent: " + why);
  terminate_visit(v, reason);
}

std::string_view refusal_text(CodeRefusal r) {
  switch (r) {
    case CodeRefusal::kRecent: return "RefusedRecent";
    case CodeRefusal::kNumberDay: return "RefusedNumber";
    case CodeRefusal::kUserDay: return "RefusedUser";
    case CodeRefusal::kBbsDay: return "RefusedBbs";
    case CodeRefusal::kWrongEntries: return "RefusedWrong";
    case CodeRefusal::kNone: break;
  }
  return "NotSent";
}

// The data directory as a host path, where the counts file lies.
std::string counts_directory(Visit& v) {
  std::string host;
  uint16_t error = 0;
  if (!v.pc.files.host_path((v.data_dir + kCodeCountsFileName).view(), host, error)) return "";
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

// The way the caller takes: the only one, or their choice among several.
CodeWay& choose_way(Visit& v, CodePath& code, const PhoneNumber& number) {
  if (code.ways.size() == 1) {
    console_write_line(v, crlf + indent +
                              fill_placeholders(code.texts.line("Offer"),
                                                code.ways[0]->offer(number).view(), "", ""));
    ask_yes_no(v, indent + "Ready (Y/N) ? ");
    return *code.ways[0];
  }
  console_write_line(v, crlf + indent + code.texts.line("Choose") + crlf);
  for (size_t i = 0; i < code.ways.size(); ++i) {
    console_write_line(
        v, indent + "   " + static_cast<uint8_t>('A' + i) + ") " + code.ways[i]->offer(number));
  }
  WarnedLimit limit(v, crlf + indent + code.texts.line("ChoosePrompt"), 20, 50);
  for (;;) {
    const uint8_t k = get_key(v, limit.due_us());
    if (limit.ran_out_twice()) terminate_visit(v, kReasonCallerQuit);
    if (k == 'Q') {
      modem_send(v, crlf);
      terminate_visit(v, kReasonCallerQuit);
    }
    if (k >= 'A' && k < 'A' + code.ways.size()) {
      console_write(v, Text::of_char(k) + crlf);
      return *code.ways[k - 'A'];
    }
    if (k >= '0' && k <= 'Z') com_put_char(v, kBel);
  }
}

// Reads answers until the right one, or ends the visit at the third wrong one in 24 hours.
void read_code(Visit& v, CodePath& code, CodeLimits& limits, const PhoneNumber& number,
               OneTimeCode& one_time, Timer sent, int wrong) {
  const Text prompt = indent + code.texts.line("Prompt");
  for (;;) {
    Text answer = input_line_until(v, kCodeAnswerMax, true, sent, kCodeEntrySeconds,
                                   kReasonCodeTimeout, code.texts.line("TimeUp"));
    WipeOnExit forget_answer(answer);
    com_flush_rx(v);  // the ring held the answer too
    if (one_time.accept(answer, v.pc.loop.now_us())) {
      console_write_line(v, code.texts.line("Correct") + crlf);
      log_write_line(v, indent + "The code typed was right.");
      show_activity(v, " Code right ");
      return;
    }
    std::string error;
    if (!limits.add_wrong_entry(number.international, v.door.line1, v.pc.clock.unix_time_s(), wrong,
                                error)) {
      // The count could not be kept: the visit counts on, as if the file had it.
      ++wrong;
      v.pc.report("the code counts: " + error);
    }
    log_write_line(v, indent + "A wrong code was typed (" + number_to_text(wrong) + " of " +
                          number_to_text(kWrongCodesAllowed) + " in 24 hours).");
    show_activity(v, " Code wrong ");
    if (wrong >= kWrongCodesAllowed) {
      const std::vector<Text>& goodbye = code.texts.lines("Wrong3");
      Text all;
      for (size_t i = 0; i < goodbye.size(); ++i) all += (i == 0 ? Text() : crlf) + goodbye[i];
      console_write_line(v, all);
      delay_ms(v, 1000);
      log_write_line(v, indent + "Incorrect code entered 3 times.  Program halted.");
      hang_up(v);
      end_visit(v, DirectEnding::kWrongCodes);
    }
    console_write_line(v, code.texts.line(wrong == 1 ? "Wrong1" : "Wrong2"));
    console_write(v, prompt);
  }
}

}  // namespace

std::unique_ptr<CodePath> open_caller_line(Visit& v) {
  auto code = std::make_unique<CodePath>();
  code->settings = read_code_settings(v);
  const uint8_t port = v.door.com_port;
  bool on_connection = false;
  if (code->settings.any_way() && port >= 1 && port <= 4) {
    SerialPorts& serial = v.pc.serial;
    serial.uart(port);  // the modem line, where there is one
    const LineRefusal refusal = serial.refusal(port);
    const bool no_line = serial.line(port) == nullptr &&
                         (serial.line_name(port).empty() || refusal == LineRefusal::kNoCall ||
                          refusal == LineRefusal::kChallengeNotSeen);
    std::string error;
    if (no_line && serial.attach_session(port, error)) {
      on_connection = true;
      const std::string why = serial.line_name(port).empty()
                                  ? "COM" + std::to_string(port) + " has no line"
                                  : serial.open_error(port);
      v.pc.report("the caller is on the BBS's connection (" + why +
                  "): a one-time code proves the number");
    } else if (no_line) {
      v.pc.report("no code can be offered: " + error);
    }
  }
  open_modem_port(v, port, v.door.baud_rate);
  if (!on_connection) return nullptr;
  v.state.on_connection = true;
  std::vector<Text> problems;
  code->texts.read(v, problems);
  for (const Text& p : problems) v.pc.report(p.view());
  code->ways = code_ways(code->settings, code->texts);
  return code;
}

const std::vector<Text>& code_explanation(const CodePath& code) {
  return code.texts.lines("Explain");
}
const std::vector<Text>& code_explanation_end(const CodePath& code) {
  return code.texts.lines("ExplainPhone");
}

void run_code_dialogue(Visit& v, CodePath& code) {
  open_visit_windows(v);
  select_visit_window(v, 2);
  if (v.state.long_distance && !v.settings.allow_long_distance) {
    upgrade_access(v, UpgradeMode::kLimited);
  }
  const std::optional<std::string> international =
      international_number(v.door.caller_phone, code.settings.country_code);
  if (!international) {
    refuse(v, code, "RefusedForm", "the number is not written AAA-EEE-NNNN", kReasonCodeRefused);
  }
  // A spoken code is dialled as the callback would dial the number.
  const PhoneNumber number{
      v.door.caller_phone, *international,
      v.state.long_distance ? number_to_dial(v.door, 'C') : v.state.dial_number};
  CodeWay& way = choose_way(v, code, number);

  CodeLimits limits(v.pc.loop, counts_directory(v), code.settings.limits);
  CodeRefusal refusal = CodeRefusal::kNone;
  CodeCounts counts;
  std::string error;
  if (!limits.take_send(number.international, v.door.line1, v.pc.clock.unix_time_s(), refusal,
                        counts, error)) {
    refuse(v, code, "NotSent", "the code counts cannot be kept: " + error, kReasonCodeNotSent);
  }
  if (refusal != CodeRefusal::kNone) {
    refuse(v, code, refusal_text(refusal), refusal_words(refusal), kReasonCodeRefused);
  }
  OneTimeCode one_time;
  if (!one_time.draw(v.pc.loop.now_us())) {
    refuse(v, code, "NotSent", "the system's random source failed", kReasonCodeNotSent);
  }
  console_write_line(v, crlf + indent + code.texts.line("Sending"));
  show_activity(v, " Sending code... ");
  DeliveryReport report = way.deliver(v, number, one_time);
  Text logged = indent + Text("Code sent by " + std::string(way.name()) + " to +" +
                              number.international + ": ");
  log_write_line(v, copy_text(logged + Text(report.detail), 1, Text::kMaxLength));
  v.pc.report("code by " + std::string(way.name()) + ": " + report.detail);
  if (report.delivery == Delivery::kFailed) {
    show_activity(v, " Code not sent ");
    say(v, code, "NotSent");
    terminate_visit(v, kReasonCodeNotSent);
  }
  show_activity(v, report.delivery == Delivery::kDelivered ? " Code sent " : " Code handed on ");
  Timer sent;
  start_timer(v, sent);
  say(v, code,
      report.delivery == Delivery::kDelivered ? way.delivered_text() : way.handed_on_text());
  console_write(v, crlf + indent + code.texts.line("Prompt"));
  run_wiping_stack(
      [&] { read_code(v, code, limits, number, one_time, sent, counts.wrong_entries); });
  upgrade_access(v, UpgradeMode::kFull);
  show_success_screen(v);
  terminate_visit(v, verified_reason(v));
}

}  // namespace tarvance
