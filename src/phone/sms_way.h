#pragma once
// The text-message way: the code in a text message (the sysop's SmsMessage text) to the
// caller's number, by the back end SmsVia names: a GSM modem of the door's own
// (phone/gsm_sender.h), smstools3's spool (phone/sms_spool.h) or the sysop's command
// (phone/sms_command.h).

#include "phone/code_settings.h"
#include "phone/code_texts.h"
#include "phone/code_way.h"

namespace tarvance {

class SmsWay : public CodeWay {
 public:
  SmsWay(const CodeSettings& settings, const CodeTexts& texts)
      : settings_(settings), texts_(texts) {}

  std::string_view name() const override { return "sms"; }
  Text offer(const PhoneNumber& number) const override;
  DeliveryReport deliver(Visit& v, const PhoneNumber& number, const OneTimeCode& code) override;

 private:
  const CodeSettings& settings_;
  const CodeTexts& texts_;
};

/// The words of a back end for the sysop: "a GSM modem on /dev/ttyUSB2".
std::string sms_via_words(const CodeSettings& settings);

}  // namespace tarvance
