/*
 * Feeds short scenario texts to parse_scenario, checks the settings, blocks and steps that come
 * out, and runs the dial rules through DialPlan to see which far end each dial reaches. Good texts
 * mostly go through parse(), which reports an error as a test failure; bad texts stand in tables
 * with the start of the message they must give, line number first. The GSM statements have tests
 * of their own, since they cannot share a scenario with the others. Each test builds its own
 * Scenario, so the tests can run in any order.
 */
#include "tools/modemsim/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvance::modemsim {
namespace {

using Step = CallerScript::Step;

// EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
// void. After a failed parse the caller therefore still gets a Scenario, as far as it was filled.
Scenario parse(const std::string& text) {
  Scenario s;
  std::string error;
  EXPECT_TRUE(parse_scenario(text, s, error)) << error;
  return s;
}

TEST(Scenario, ReadsSettingsBlocksAndSteps) {
  Scenario s = parse(
      "# a comment\n"
      "modem ATE0 V0 Q0 S0=2 S2=1 S7=30 S12=10 &D1 &C0   # trailing comment\r\n"
      "connect \"CONNECT 14400/ARQ\" 13\n"
      "numeric padded\n"
      "unanswered \"NO ANSWER\"\n"
      "line-speed 2400 buffer 128\n"
      "answer-time 1.5s\n"
      "dcd-delay 800ms\n"
      "caller\n"
      "  wait \"(Y/N) ? \"\n"
      "  type \"Y#\\r\\x01\\\"\" every 50ms\n"
      "  pause 2s\n"
      "  hang-up\n");
  // &C0 is the last setting on its line, followed by a comment and a carriage return, and must
  // still be read.
  const HayesModemOptions& m = s.modem;
  EXPECT_FALSE(m.echo);
  EXPECT_FALSE(m.verbal);
  EXPECT_EQ(m.auto_answer_rings, 2);
  EXPECT_EQ(m.escape_char, 1);
  EXPECT_EQ(m.carrier_wait_s, 30);
  EXPECT_EQ(m.guard_time, 10);
  EXPECT_EQ(m.dtr_policy, DtrPolicy::kCommandMode);
  EXPECT_FALSE(m.dcd_follows_carrier);
  EXPECT_EQ(m.connect_text, "CONNECT 14400/ARQ");
  EXPECT_EQ(m.connect_code, 13);
  EXPECT_EQ(m.numeric_framing, NumericFraming::kPaddedCrLf);
  EXPECT_TRUE(m.reports_no_answer);
  EXPECT_EQ(m.line_speed, 2400u);
  EXPECT_EQ(m.line_buffer, 128u);
  // Times written with a unit are kept in milliseconds, so 1.5s becomes 1500, whereas the S
  // registers above keep the number as written.
  EXPECT_EQ(m.answer_ms, 1500);
  EXPECT_EQ(m.dcd_delay_ms, 800);
  const std::vector<Step>& steps = m.caller.steps();
  // ASSERT, because the lines below index the vector and must not run on a shorter one.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, Step::Kind::kWaitFor);
  EXPECT_EQ(steps[0].text, "(Y/N) ? ");
  EXPECT_EQ(steps[1].kind, Step::Kind::kType);
  // Escapes are undone twice, by C++ and then by the parser, which leaves five bytes: Y, #,
  // carriage return, byte 1 and a quote. The # must not start a comment inside quotes.
  EXPECT_EQ(steps[1].text, "Y#\r\x01\"");
  // The field ms serves two kinds of step: for typing it holds the `every` time, for a pause its
  // length.
  EXPECT_EQ(steps[1].ms, 50);
  EXPECT_EQ(steps[2].ms, 2000);
  EXPECT_EQ(steps[3].kind, Step::Kind::kHangUp);
}

TEST(Scenario, EachDialOfANumberTakesTheNextBlockAndTheLastRepeats) {
  Scenario s = parse(
      "dial 555-0123 busy after 2s\n"
      "dial * no answer\n"
      "dial 5550123 answers after 2 rings\n"
      "  wait \"Password: \"\n"
      "  type \"secret\\r\"\n"
      "dial 1-555-0123 rings\n"
      "  wait \"RING\"\n"
      "dial 555-0199 no dial tone\n");
  DialPlan plan(s.dials);
  // Numbers are compared by their digits, so 555-0123 and 5550123 share one rule with two
  // outcomes, though the `*` block stands between them in the text. 1-555-0123 has one digit more
  // and is a rule of its own.
  FarEnd first = plan.next("555-0123");
  EXPECT_EQ(first.kind, FarEnd::Kind::kBusy);
  EXPECT_EQ(first.after_ms, 2000);
  FarEnd second = plan.next("5550123");
  EXPECT_EQ(second.kind, FarEnd::Kind::kAnswers);
  // The second ring comes at 2000 + 6000 = 8000 ms and the handshake adds 3000, so the answer is
  // due at 11000 ms. A change to the ring or handshake times must be made here too.
  EXPECT_EQ(second.after_ms, 2000 + 6000 + 3000);  // the second ring, then the handshake
  EXPECT_EQ(second.caller.steps().size(), 2u);
  // Both blocks of this number are used up by now, so the third dial gets the last one again.
  EXPECT_EQ(plan.next("555-0123").kind, FarEnd::Kind::kAnswers);
  EXPECT_EQ(plan.next("1-555-0123").kind, FarEnd::Kind::kAnswersOnAta);
  EXPECT_EQ(plan.next("555-0199").kind, FarEnd::Kind::kNoDialTone);
  // No block names this number, so it falls to `dial *`. The next line gives the same kind for
  // another reason: with no rules at all, a number rings unanswered.
  EXPECT_EQ(plan.next("555-9999").kind, FarEnd::Kind::kNoAnswer);
  EXPECT_EQ(DialPlan({}).next("555-0123").kind, FarEnd::Kind::kNoAnswer);
}

TEST(Scenario, IncomingCalls) {
  Scenario s = parse(
      "incoming at 40s\n"
      "incoming 3s after hang-up gives up after 20s caller-id \"415-555-0123\"\n"
      "  wait \"busy\"\n"
      "  hang-up\n");
  ASSERT_EQ(s.incoming.size(), 2u);
  EXPECT_EQ(s.incoming[0].call.caller_id, "");
  EXPECT_EQ(s.incoming[1].call.caller_id, "415-555-0123");
  // Calls that ring in do not by themselves take the modem off line at the start; the on-hook
  // statement does.
  EXPECT_TRUE(s.modem.online_at_start);
  EXPECT_FALSE(parse("on-hook\n").modem.online_at_start);
  EXPECT_EQ(s.incoming[0].from, IncomingRule::From::kStart);
  EXPECT_EQ(s.incoming[0].at_ms, 40000);
  // In this statement hang-up is the moment the 3 s are counted from; the indented hang-up below
  // it is a step of the caller's script.
  EXPECT_EQ(s.incoming[1].from, IncomingRule::From::kHangUp);
  EXPECT_EQ(s.incoming[1].at_ms, 3000);
  EXPECT_EQ(s.incoming[1].call.gives_up_after_ms, 20000);
  EXPECT_EQ(s.incoming[1].call.caller.steps().size(), 2u);
}

TEST(Scenario, APersonTakesThePlaceOfEveryoneWhoAnswers) {
  Scenario s = with_person_as_caller(parse(
      "caller\n  type \"Y\"\n"
      "dial 5550123 answers\n  type \"x\"\n"
      "dial 5550124 busy\n"));
  EXPECT_TRUE(s.modem.caller.live());
  DialPlan plan(s.dials);
  FarEnd answered = plan.next("555-0123");
  // This block alone would give kAnswers. With a person in the script's place the modem there
  // rings until it is answered, hence kAnswersOnAta. The busy number has nobody to replace and
  // stays busy.
  EXPECT_EQ(answered.kind, FarEnd::Kind::kAnswersOnAta);
  EXPECT_TRUE(answered.caller.live());
  EXPECT_EQ(plan.next("555-0124").kind, FarEnd::Kind::kBusy);
}

TEST(Scenario, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  const Case cases[] = {
      {"modem E1\nfrobnicate\n", "2: unknown keyword"},
      {"wait \"x\"\n", "1: wait belongs under"},
      {"dial 555-0123 busy\n  type \"x\"\n", "2: type belongs under"},
      {"caller\n  type \"unclosed\n", "2: a text in quotes is not closed"},
      {"caller\n  type \"\\q\"\n", "2: unknown escape"},
      {"caller\n  pause 2\n", "2: pause needs a time"},
      {"caller\n  wait\n", "2: wait needs"},
      {"modem S9=3\n", "1: S9 cannot be set"},
      {"modem S2=300\n", "1: S2 needs a value"},
      {"modem &D3\n", "1: unknown modem setting"},
      {"dial 555 answers after 0 rings\n", "1: answers after 1 to 20"},
      {"dial 555 sings\n", "1: a dialled number"},
      {"dial --- busy\n", "1: dial needs a number with digits"},
      {"incoming soon\n", "1: incoming at TIME"},
      {"incoming at 1s caller-id 555\n", "1: caller-id needs the caller's number in quotes"},
      {"incoming at 1s \"555\"\n", "1: an incoming call may end with"},
      {"on-hook now\n", "1: on-hook stands alone"},
      {"connect CONNECT 10\n", "1: connect needs"},
      {"line-speed fast\n", "1: line-speed needs"},
      {"\n\n\"text\"\n", "3: a line begins"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so nothing read from one text can affect the next.
    Scenario s;
    std::string error;
    EXPECT_FALSE(parse_scenario(c.text, s, error)) << c.text;
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.text << " gave: " << error;
  }
}

TEST(Scenario, TheExamplesRead) {
  int read = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(TARVANCE_SOURCE_DIR "/examples/scenarios")) {
    // The directory also holds files that are not scenarios, such as the README.
    if (entry.path().extension() != ".scenario") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    Scenario s;
    std::string error;
    // EXPECT lets the loop go on after a bad example, so one run reports every example that does
    // not read.
    EXPECT_TRUE(parse_scenario(text.str(), s, error)) << entry.path() << ":" << error;
    ++read;
  }
  // Without this the test would pass on a directory with no scenario in it.
  EXPECT_GT(read, 0);
}

// --- The GSM modem's statements.

TEST(Scenario, GsmStatementsMakeAGsmModem) {
  // The gsm options stay unset for a Hayes scenario, while the bare word `gsm` is enough to set
  // them, with their defaults.
  EXPECT_FALSE(parse("modem E1\n").gsm.has_value());
  Scenario plain = parse("gsm\n");
  ASSERT_TRUE(plain.gsm.has_value());
  EXPECT_TRUE(plain.gsm->sends.empty());
  EXPECT_EQ(plain.gsm->sim, SimCard::kReady);

  Scenario s = parse(
      "# a modem with everything set\n"
      "gsm echo off\n"
      "gsm cmee 2\n"
      "gsm pdu-only\n"
      "gsm sim pin \"0000\"\n"
      "gsm network roaming\n"
      "gsm signal 9\n"
      "gsm prompt \"\\r\\n>\"\n"
      "gsm prompt-time 200ms\n"
      "gsm send-time 4s\n"
      "gsm first-reference 255\n"
      "gsm smsc none\n"
      "gsm send error 331 after 10s\n"
      "gsm send no-prompt\n"
      "gsm send no-result\n"
      "gsm send delivered after 90s\n"
      "gsm unsolicited \"RING\" at 2.5s\n"
      "gsm unsolicited \"+CMTI: \\\"SM\\\",1\" before prompt\n"
      "gsm unsolicited \"+CREG: 5\" before result\n");
  // Must stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(s.gsm.has_value());
  const GsmModemOptions& g = *s.gsm;
  EXPECT_FALSE(g.echo);
  EXPECT_EQ(g.cmee, 2);
  EXPECT_FALSE(g.text_mode);
  // Text mode is the default, which shows that pdu-only is what switched it off above.
  EXPECT_TRUE(plain.gsm->text_mode);
  EXPECT_EQ(g.sim, SimCard::kPinNeeded);
  EXPECT_EQ(g.pin, "0000");
  EXPECT_EQ(g.registration, Registration::kRoaming);
  EXPECT_EQ(g.signal, 9);
  EXPECT_EQ(g.prompt, "\r\n>");
  EXPECT_EQ(g.prompt_ms, 200);
  EXPECT_EQ(g.send_ms, 4000);
  // The highest reference accepted; 256 is among the mistakes in the next test.
  EXPECT_EQ(g.first_reference, 255);
  EXPECT_EQ(g.smsc, "");
  // The outcomes keep the order of their lines in the text, as the checks by index below rely on.
  ASSERT_EQ(g.sends.size(), 4u);
  EXPECT_EQ(g.sends[0].kind, SendOutcome::Kind::kError);
  EXPECT_EQ(g.sends[0].error, 331);
  EXPECT_EQ(g.sends[0].after_ms, 10000);
  EXPECT_EQ(g.sends[1].kind, SendOutcome::Kind::kNoPrompt);
  EXPECT_EQ(g.sends[2].kind, SendOutcome::Kind::kNoResult);
  EXPECT_EQ(g.sends[3].kind, SendOutcome::Kind::kDelivered);
  EXPECT_EQ(g.sends[3].after_ms, 90000);
  ASSERT_EQ(g.unsolicited.size(), 3u);
  EXPECT_EQ(g.unsolicited[0].when, UnsolicitedLine::When::kAt);
  EXPECT_EQ(g.unsolicited[0].at_ms, 2500);
  // The text in the scenario has escaped quotes around SM, and they must arrive as plain quotes
  // without ending the text early.
  EXPECT_EQ(g.unsolicited[1].text, "+CMTI: \"SM\",1");
  EXPECT_EQ(g.unsolicited[1].when, UnsolicitedLine::When::kBeforePrompt);
  EXPECT_EQ(g.unsolicited[2].when, UnsolicitedLine::When::kBeforeResult);
  // For these words it is enough that they are accepted; the value itself is checked for roaming
  // above.
  for (const char* network : {"home", "searching", "denied", "none"}) {
    EXPECT_TRUE(parse(std::string("gsm network ") + network + "\n").gsm.has_value());
  }
  EXPECT_EQ(parse("gsm sim none\n").gsm->sim, SimCard::kMissing);
  EXPECT_EQ(parse("gsm sim puk\n").gsm->sim, SimCard::kPukNeeded);
}

TEST(Scenario, GsmMistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  // The first two cases mix the two sorts of statement in either order, and the line named is the
  // one that breaks the rule, not the first of its sort. The values 3, 32 and 256 each lie one
  // past the top of the range their message gives.
  const Case cases[] = {
      {"gsm\ncaller\n", "2: a scenario is for a GSM modem"},
      {"dial 555 busy\ngsm sim ready\n", "2: a scenario is for a GSM modem"},
      {"gsm echo maybe\n", "1: gsm echo is on or off"},
      {"gsm cmee 3\n", "1: gsm cmee is 0, 1 or 2"},
      {"gsm pdu-only please\n", "1: gsm pdu-only stands alone"},
      {"gsm sim pin\n", "1: gsm sim is"},
      {"gsm sim pin 1234\n", "1: gsm sim is"},
      {"gsm network mars\n", "1: gsm network is"},
      {"gsm signal 32\n", "1: gsm signal is 0 to 31"},
      {"gsm prompt >\n", "1: gsm prompt needs"},
      {"gsm send-time soon\n", "1: gsm send-time needs a time"},
      {"gsm first-reference 256\n", "1: gsm first-reference is 0 to 255"},
      {"gsm smsc 5550100\n", "1: gsm smsc is"},
      {"gsm send error\n", "1: gsm send is"},
      {"gsm send error 512\n", "1: gsm send is"},
      {"gsm send lost\n", "1: gsm send is"},
      {"gsm send delivered later\n", "1: gsm send delivered may end"},
      {"gsm send no-prompt after 2s\n", "1: gsm send is"},
      {"gsm unsolicited RING at 2s\n", "1: gsm unsolicited needs"},
      {"gsm unsolicited \"RING\" after prompt\n", "1: gsm unsolicited needs"},
      {"gsm dial 555\n", "1: unknown gsm statement"},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(parse_scenario(c.text, s, error)) << c.text;
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.text << " gave: " << error;
  }
}

}  // namespace
}  // namespace tarvance::modemsim
