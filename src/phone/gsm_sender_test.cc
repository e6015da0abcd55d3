/*
 * Exercises send_sms_over from outside: what reaches the simulated phone, which bytes went to the
 * modem and what report comes back. A test fills in GsmModemOptions, builds a Send from them and
 * calls run(), which sends one fixed text to one fixed number and gathers the step notes and the
 * time taken. A Send keeps its modem for its whole life, so a second run() meets the modem as the
 * first one left it. Waits of up to a minute are measured on the simulated clock.
 */
#include "phone/gsm_sender.h"

#include <gtest/gtest.h>

#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "sim/gsm_modem.h"

namespace tarvance {
namespace {

// Microseconds in a second, the unit of took_us: a limit of 25 s is compared as 25000000.
constexpr int64_t kS = 1000000;
// Digits alone, as send_sms_over takes them; the "+" expected in AT+CMGS is put there by the
// sender.
const std::string kNumber = "14155550123";
constexpr const char* kText = "TARVANCE: your code is 481592.";

// The door's sender against the simulated GSM modem on the simulated clock.
struct Send {
  explicit Send(GsmModemOptions options = {}) : loop(clock), line(loop, std::move(options)) {}

  DeliveryReport run(SmsMode mode = SmsMode::kAuto) {
    const int64_t start = clock.now_us();
    // The callback appends to steps and nothing empties it between runs, while took_us holds the
    // last run alone.
    DeliveryReport r =
        send_sms_over(loop, line, mode, kNumber, kText,
                      [this](std::string_view step) { steps += std::string(step) + "\n"; });
    took_us = clock.now_us() - start;
    return r;
  }
  GsmModem& modem() { return line.modem(); }
  std::string sent() { return modem().transcript().to_modem(); }

  // The order of these members matters: loop is built on clock and line on loop, and they are torn
  // down in reverse.
  SimClock clock;
  EventLoop loop;
  GsmLine line;
  std::string steps;
  int64_t took_us = 0;
};

TEST(GsmSender, SendsInTextModeAndTheMessageReachesThePhone) {
  GsmModemOptions o;
  // A number other than the 0 seen in the cases below shows that the reference in the report is
  // the modem's own.
  o.first_reference = 41;
  Send s(o);
  const DeliveryReport r = s.run();
  EXPECT_EQ(r.delivery, Delivery::kDelivered) << r.detail;
  EXPECT_EQ(r.detail, "sent by the GSM modem, message reference 41");
  // ASSERT stops the test here if nothing arrived, since the next lines index the first message.
  ASSERT_EQ(s.modem().phone().size(), 1u);
  EXPECT_EQ(s.modem().phone()[0].number, "+14155550123");
  EXPECT_EQ(s.modem().phone()[0].text, kText);
  EXPECT_NE(s.sent().find("AT+CPIN?\r"), std::string::npos);
  EXPECT_NE(s.sent().find("AT+CREG?\r"), std::string::npos);
  EXPECT_NE(s.sent().find("AT+CMGF=1\r"), std::string::npos);
  EXPECT_NE(s.sent().find("AT+CMGS=\"+14155550123\"\r"), std::string::npos);
  // A modem that accepts text mode must not be switched to PDU mode as well.
  EXPECT_EQ(s.sent().find("AT+CMGF=0"), std::string::npos);
  // The steps for the sysop never hold the message, so never the code.
  EXPECT_EQ(s.steps.find("481592"), std::string::npos) << s.steps;
  EXPECT_EQ(r.detail.find("481592"), std::string::npos);
}

// A modem that knows PDU mode only refuses AT+CMGF=1; in auto mode the door takes PDU mode and
// the phone gets the same text. Set to text mode, the door names the refusal instead.
TEST(GsmSender, FallsBackToPduModeOnAModemWithoutTextMode) {
  // Both settings must lead to the same fallback; each gets a fresh modem, so the message count
  // starts from nothing.
  for (int cmee : {0, 1}) {
    SCOPED_TRACE(cmee);
    GsmModemOptions o;
    o.text_mode = false;
    o.cmee = cmee;
    Send s(o);
    const DeliveryReport r = s.run(SmsMode::kAuto);
    EXPECT_EQ(r.delivery, Delivery::kDelivered) << r.detail;
    ASSERT_EQ(s.modem().phone().size(), 1u);
    EXPECT_EQ(s.modem().phone()[0].text, kText);
    EXPECT_NE(s.sent().find("AT+CMGF=0\r"), std::string::npos);
    EXPECT_NE(s.steps.find("no text mode; PDU mode"), std::string::npos);
  }
  GsmModemOptions o;
  o.text_mode = false;
  Send text_only(o);
  const DeliveryReport r = text_only.run(SmsMode::kText);
  EXPECT_EQ(r.delivery, Delivery::kFailed);
  // Matched as a prefix: a code that begins with 30, such as 302, passes, whatever words follow
  // it.
  EXPECT_TRUE(r.detail.starts_with("AT+CMGF=1: +CMS ERROR: 30")) << r.detail;
  EXPECT_TRUE(text_only.modem().phone().empty());

  // Default options accept text mode, so PDU mode here comes from the setting, and AT+CMGF=1 must
  // not even be tried.
  Send pdu;
  EXPECT_EQ(pdu.run(SmsMode::kPdu).delivery, Delivery::kDelivered);
  EXPECT_EQ(pdu.sent().find("AT+CMGF=1"), std::string::npos);
  ASSERT_EQ(pdu.modem().phone().size(), 1u);
  EXPECT_EQ(pdu.modem().phone()[0].text, kText);
}

// Every fault ends in kFailed with the modem's words for the sysop, nothing on the phone, and
// within its bound; a result that never comes leaves the message handed on.
TEST(GsmSender, EachFaultIsNamedAndBounded) {
  // set changes the default options for one case, detail is the start of the expected report, and
  // at_most_s bounds the whole run in simulated seconds.
  struct Case {
    const char* name;
    std::function<void(GsmModemOptions&)> set;
    Delivery delivery;
    std::string detail;
    int64_t at_most_s;
  } cases[] = {
      {"SIM PIN", [](GsmModemOptions& o) { o.sim = SimCard::kPinNeeded; }, Delivery::kFailed,
       "the SIM is not ready (SIM PIN)", 10},
      {"no SIM", [](GsmModemOptions& o) { o.sim = SimCard::kMissing; }, Delivery::kFailed,
       "AT+CPIN?: +CME ERROR: 10", 10},
      {"no network", [](GsmModemOptions& o) { o.registration = Registration::kSearching; },
       Delivery::kFailed, "the modem is not registered on a network (+CREG stat 2)", 10},
      {"denied", [](GsmModemOptions& o) { o.registration = Registration::kDenied; },
       Delivery::kFailed, "the modem is not registered on a network (+CREG stat 3)", 10},
      {"roaming", [](GsmModemOptions& o) { o.registration = Registration::kRoaming; },
       Delivery::kDelivered, "sent by the GSM modem, message reference 0", 10},
      {"CMS 500",
       [](GsmModemOptions& o) {
         o.sends = {{SendOutcome::Kind::kError, 500, -1}};
       },
       Delivery::kFailed, "the message: +CMS ERROR: 500 (unknown error)", 10},
      {"CMS 38",
       [](GsmModemOptions& o) {
         o.sends = {{SendOutcome::Kind::kError, 38, -1}};
       },
       Delivery::kFailed, "the message: +CMS ERROR: 38 (network out of order)", 10},
      {"no prompt",
       [](GsmModemOptions& o) {
         // The limit of 25 s covers the 10 s wait for the prompt plus the commands around it.
         o.sends = {{SendOutcome::Kind::kNoPrompt, 0, -1}};
       },
       Delivery::kFailed, "AT+CMGS: no prompt from the modem in 10 seconds", 25},
      {"no result",
       [](GsmModemOptions& o) {
         // The 60 s wait for the result fits under the 75 s limit; this is the one case that
         // expects kHandedOn.
         o.sends = {{SendOutcome::Kind::kNoResult, 0, -1}};
       },
       Delivery::kHandedOn, "no result from the modem in 60 seconds: the message may still arrive",
       75},
      {"prompt without its blank", [](GsmModemOptions& o) { o.prompt = "\r\n>"; },
       Delivery::kDelivered, "sent by the GSM modem, message reference 0", 10},
      {"unsolicited lines",
       [](GsmModemOptions& o) {
         // One line arrives while the prompt is awaited and one while the result is: neither may
         // be taken for the answer.
         o.unsolicited = {{UnsolicitedLine::When::kBeforePrompt, 0, "+CMTI: \"SM\",1"},
                          {UnsolicitedLine::When::kBeforeResult, 0, "RING"}};
       },
       Delivery::kDelivered, "sent by the GSM modem, message reference 0", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GsmModemOptions o;
    c.set(o);
    Send s(o);
    const DeliveryReport r = s.run();
    EXPECT_EQ(r.delivery, c.delivery);
    EXPECT_TRUE(r.detail.starts_with(c.detail)) << r.detail;
    EXPECT_LE(s.took_us, c.at_most_s * kS);
    // Only a delivered case may leave a message: the simulated phone stays empty for kHandedOn
    // too.
    EXPECT_EQ(s.modem().phone().size(), c.delivery == Delivery::kDelivered ? 1u : 0u);
  }
}

// No prompt: the door gives ESC, so the modem is back in command mode for the next program.
TEST(GsmSender, AMissingPromptIsAbandonedWithEsc) {
  GsmModemOptions o;
  // Outcomes are used up in order, one for each send: the first gets no prompt, the second goes
  // through.
  o.sends = {{SendOutcome::Kind::kNoPrompt, 0, -1}, {SendOutcome::Kind::kDelivered, 0, -1}};
  Send s(o);
  EXPECT_EQ(s.run().delivery, Delivery::kFailed);
  // Looked at before the second run, so the first run itself must have brought the modem back.
  EXPECT_EQ(s.modem().state(), GsmModem::State::kCommand);
  const DeliveryReport again = s.run();
  EXPECT_EQ(again.delivery, Delivery::kDelivered) << again.detail << "\n"
                                                  << s.modem().transcript().dump();
  // One message after two runs: the abandoned one left nothing behind.
  EXPECT_EQ(s.modem().phone().size(), 1u);
}

}  // namespace
}  // namespace tarvance
