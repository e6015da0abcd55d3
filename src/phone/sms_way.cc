// Implementation details: the message is made from the sysop's text at the moment of sending
// and wiped as soon as the back end has it. Each step of the back end shows in the sysop's
// Activity field and goes to the log; the message never does.

#include "phone/sms_way.h"

#include "display/status_panels.h"
#include "files/activity_log.h"
#include "host/secret_wipe.h"
#include "phone/gsm_sender.h"
#include "phone/sms_command.h"
#include "phone/sms_message.h"
#include "phone/sms_spool.h"
#include "phone/voice_way.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {
constexpr uint8_t kActivityWidth = 35;  // the sysop's Activity field
}  // namespace

Text SmsWay::offer(const PhoneNumber& number) const {
  return texts_.filled("OfferSms", shown_number(number.international, settings_.country_code));
}

DeliveryReport SmsWay::deliver(Visit& v, const PhoneNumber& number, const OneTimeCode& code) {
  Text message =
      texts_.filled("SmsMessage", shown_number(number.international, settings_.country_code),
                    settings_.bbs_name, code.digits());
  WipeOnExit forget_message(message);
  const std::string_view text = message.view();
  auto note = [&v](std::string_view step) {
    show_activity(v, " " + copy_text(Text(step), 1, kActivityWidth - 2) + " ");
    log_write_line(v, indent + Text(step));
  };
  switch (settings_.sms_via) {
    case SmsVia::kGsm:
      return send_sms_by_modem(v.pc.loop, settings_.sms_line, settings_.lock_directory,
                               settings_.sms_mode, number.international, text, note);
    case SmsVia::kSpool:
      note("handing the message to smsd's spool");
      return hand_to_spool(v.pc.loop, settings_.sms_spool, settings_.spool_work_directory(),
                           number.international, text);
    case SmsVia::kCommand:
      note("running SmsCommand");
      return run_sms_command(v.pc.loop, settings_.sms_command, number.international, text);
    case SmsVia::kNone: break;
  }
  return {Delivery::kFailed, "no way to send a text message is set up (SmsVia)"};
}

std::string sms_via_words(const CodeSettings& s) {
  switch (s.sms_via) {
    case SmsVia::kGsm:
      return "a GSM modem on " + (s.sms_line.empty() ? "no line (SmsLine)" : s.sms_line);
    case SmsVia::kSpool:
      return "smstools3's spool " + s.sms_spool + " (written in " + s.spool_work_directory() + ")";
    case SmsVia::kCommand: return "the command " + s.sms_command;
    case SmsVia::kNone: break;
  }
  return "none";
}

std::vector<std::unique_ptr<CodeWay>> code_ways(const CodeSettings& settings,
                                                const CodeTexts& texts) {
  std::vector<std::unique_ptr<CodeWay>> ways;
  if (settings.sms_via != SmsVia::kNone) ways.push_back(std::make_unique<SmsWay>(settings, texts));
  if (!settings.voice.line.empty()) ways.push_back(std::make_unique<VoiceWay>(settings, texts));
  return ways;
}

}  // namespace tarvance
