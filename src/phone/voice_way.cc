// Implementation details: the voice modem is taken and the speech made inside deliver(), while
// the caller waits on the BBS's connection; each step shows in the sysop's Activity field and
// goes to the log, never the code. Every wait of the calls watches the caller (a caller who
// leaves ends the visit, and the session hangs the modem up as it goes) and the sysop's Alt-X;
// other keys wait for the code's prompt.

#include "phone/voice_way.h"

#include "display/status_panels.h"
#include "files/activity_log.h"
#include "host/cp437.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "phone/spoken_code.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

std::string speech_text(const CodeTexts& texts, std::string_view name, const CodeSettings& s) {
  // %c is left for the speech, which says the code's digits there.
  return cp437_text_utf8(texts.filled(name, "", s.bbs_name, "%c").view());
}

}  // namespace

VoiceTexts voice_texts(const CodeTexts& texts, const CodeSettings& settings) {
  return VoiceTexts{speech_text(texts, "VoicePrompt", settings),
                    speech_text(texts, "VoiceWords", settings)};
}

Text VoiceWay::offer(const PhoneNumber& number) const {
  return texts_.filled("OfferVoice", number.national.view());
}

DeliveryReport VoiceWay::deliver(Visit& v, const PhoneNumber& number, const OneTimeCode& code) {
  if (!dial_number_is_safe(number.dial)) {
    return {Delivery::kFailed, "the number to dial holds characters that cannot be dialled"};
  }
  console_write_line(v, crlf + indent + texts_.filled("Calling", number.national.view()));
  auto note = [&v](const std::string& step) {
    show_activity(v, " " + copy_text(Text(step), 1, 40) + " ");
    log_write_line(v, indent + copy_text(Text(step), 1, Text::kMaxLength - 6));
  };
  SpokenCodeReport r =
      speak_code_by_modem(v.pc.loop, settings_.voice, voice_texts(texts_, settings_),
                          number.dial.str(), code.digits(), note, [&v] { watch_caller(v); });
  v.pc.report("the speech took " + std::to_string(static_cast<int>(r.speech_cpu_ms + 0.5)) +
              " ms of CPU time");
  const std::string calls = std::to_string(r.calls) + (r.calls == 1 ? " call" : " calls");
  if (r.spoken) return {Delivery::kDelivered, "spoken (" + calls + ": " + r.detail + ")"};
  if (r.unconfirmed) {
    return {Delivery::kHandedOn, "the words went to the modem, which did not confirm them (" +
                                     calls + ": " + r.detail + ")"};
  }
  return {Delivery::kFailed, (r.calls == 0 ? std::string() : calls + ": ") + r.detail};
}

}  // namespace tarvance
