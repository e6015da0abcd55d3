#pragma once
// The spoken way: the code said to the caller's phone by the BBS's own voice modem
// (phone/spoken_code.h), dialled as a callback would dial the number. The callee hears a prompt
// until they press 1, and only then the code, twice; up to three calls, counted once against
// the limits.

#include "phone/code_settings.h"
#include "phone/code_texts.h"
#include "phone/code_way.h"

namespace tarvance {

class VoiceWay : public CodeWay {
 public:
  VoiceWay(const CodeSettings& settings, const CodeTexts& texts)
      : settings_(settings), texts_(texts) {}

  std::string_view name() const override { return "voice"; }
  Text offer(const PhoneNumber& number) const override;
  DeliveryReport deliver(Visit& v, const PhoneNumber& number, const OneTimeCode& code) override;
  std::string_view delivered_text() const override { return "VoiceHeard"; }
  std::string_view handed_on_text() const override { return "VoiceUnconfirmed"; }

 private:
  const CodeSettings& settings_;
  const CodeTexts& texts_;
};

/// The calls' texts from the code texts: VoicePrompt and VoiceWords, %b filled with the BBS's
/// name, as UTF-8 for the speech; %c stays where the code is said.
VoiceTexts voice_texts(const CodeTexts& texts, const CodeSettings& settings);

}  // namespace tarvance
