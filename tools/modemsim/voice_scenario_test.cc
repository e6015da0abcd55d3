/*
 * Checks the voice modem's statements: parse_scenario turns the text into a VoiceScenario, whose
 * call rules then go into a VoiceDialPlan that hands out one callee per dial. The tests cover a
 * text with all the settings and kinds of call, a modem without voice, a table of mistakes and the
 * example file from the source tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/modemsim/scenario.h"

namespace tarvance::modemsim {
namespace {

using K = VoiceCallee::Kind;
using L = VoiceCallee::Leaves;

TEST(VoiceScenario, ReadsTheVoiceModemAndItsCalls) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(
      parse_scenario("voice-modem\n"
                     "voice-formats vendor u-law 16-bit\n"
                     "touch-tones plain\n"
                     "ringing-results\n"
                     "voice-buffer 2048\n"
                     "voice-call 555-0123 answers after 2 ringbacks\n"
                     "  press 1 after 4s\n"
                     "  press \"9#\" after 10.5s\n"
                     "  hangs-up after 30s with loop-break\n"
                     "voice-call 555-0123 busy after 3s\n"
                     "voice-call 5550199 silence after 1 ringback\n"
                     "voice-call 5550100 quiet\n"
                     "voice-call 5550101 busy-tone\n"
                     "voice-call 5550102 no answer\n"
                     "voice-call * no dial tone\n",
                     s, error))
      << error;
  // Parsing was asserted above, so from here on the fields hold what the text says.
  const VoiceScenario& v = s.voice;
  EXPECT_TRUE(v.chosen);
  EXPECT_TRUE(v.modem.voice);
  EXPECT_EQ(v.modem.vsm_style, VsmStyle::kVendor);
  // The formats keep the order in which they are listed, and `vendor` in the same statement sets
  // the style instead of adding a format.
  EXPECT_EQ(v.modem.formats, (std::vector{SampleFormat::kMulaw, SampleFormat::kLinear16}));
  EXPECT_EQ(v.modem.dtmf_style, DtmfStyle::kPlain);
  EXPECT_TRUE(v.modem.ringing_results);
  EXPECT_EQ(v.modem.buffer_bytes, 2048u);
  // Seven blocks give six rules, because the two for 555-0123 are gathered under one number,
  // stored as its digits.
  ASSERT_EQ(v.calls.size(), 6u);
  const VoiceCallee& first = v.calls[0].callees[0];
  EXPECT_EQ(v.calls[0].number, "5550123");
  EXPECT_EQ(first.kind, K::kAnswers);
  EXPECT_EQ(first.ringbacks, 2);
  ASSERT_EQ(first.presses.size(), 2u);
  EXPECT_EQ(first.presses[0].keys, "1");
  EXPECT_EQ(first.presses[0].after_ms, 4000);
  EXPECT_EQ(first.presses[1].keys, "9#");
  // Each press keeps the time on its own line: 10.5s is stored as 10500, not added to the 4000
  // before it.
  EXPECT_EQ(first.presses[1].after_ms, 10500);
  EXPECT_EQ(first.leaves, L::kLoopBreak);
  EXPECT_EQ(first.leaves_after_ms, 30000);

  VoiceDialPlan plan(v.calls);
  // The plan counts dials by digits, so this dial and the next, written without the dash, take the
  // first and second block of one number.
  EXPECT_EQ(plan.next("555-0123").kind, K::kAnswers);
  VoiceCallee second = plan.next("5550123");
  EXPECT_EQ(second.kind, K::kBusy);
  EXPECT_EQ(second.busy_after_ms, 3000);
  EXPECT_EQ(plan.next("5550123").kind, K::kBusy);  // the last block goes on
  VoiceCallee silence = plan.next("5550199");
  EXPECT_EQ(silence.kind, K::kSilence);
  EXPECT_EQ(silence.ringbacks, 1);
  EXPECT_EQ(plan.next("5550100").kind, K::kQuiet);
  EXPECT_EQ(plan.next("5550101").kind, K::kBusyTone);
  EXPECT_EQ(plan.next("5550102").kind, K::kNoAnswer);
  // No block names 1234, so the `*` block serves it. An empty plan, on the next line, lets it ring
  // unanswered.
  EXPECT_EQ(plan.next("1234").kind, K::kNoDialTone);
  EXPECT_EQ(VoiceDialPlan({}).next("1234").kind, K::kNoAnswer);
}

TEST(VoiceScenario, AModemWithoutVoice) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario("voice-modem no-voice\n", s, error)) << error;
  // A modem that refuses voice is still chosen as the simulated modem; only its voice flag is off.
  EXPECT_TRUE(s.voice.chosen);
  EXPECT_FALSE(s.voice.modem.voice);
}

TEST(VoiceScenario, EachMistakeNamesItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Several cases concern which block is open: press is refused at the top level, under a busy
  // call, and after a `caller` line has closed the voice-call. In the other direction, wait is
  // refused under a voice-call.
  const Case cases[] = {
      {"voice-modem loud\n", "1: voice-modem stands alone, or is followed by no-voice"},
      {"voice-formats 8-bit a-law\n", "1: voice-formats lists 8-bit, 16-bit and u-law"},
      {"touch-tones loud\n", "1: touch-tones is framed or plain"},
      {"voice-buffer 10\n", "1: voice-buffer needs 64 to 65536 bytes"},
      {"voice-call 555 rings\n", "1: a voice call answers [after N ringbacks]"},
      {"voice-call 555 answers after 99 ringbacks\n", "1: a voice call answers"},
      {"press 1 after 2s\n", "1: press belongs under a voice-call that answers"},
      {"voice-call 555 busy\n  press 1 after 2s\n", "2: press belongs under a voice-call"},
      {"voice-call 555 answers\ncaller\n  press 1 after 2s\n", "3: press belongs under"},
      {"voice-call 555 answers\n  press x after 2s\n", "2: press needs the keys"},
      {"voice-call 555 answers\n  hangs-up after 2s with a-bang\n", "2: hangs-up needs after"},
      {"voice-call 555 answers\n  wait \"x\"\n", "2: wait belongs under caller"},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(parse_scenario(c.text, s, error)) << c.text;
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the whole message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
  }
}

TEST(VoiceScenario, TheExampleReads) {
  std::ifstream in(std::filesystem::path(TARVANCE_SOURCE_DIR) /
                   "examples/scenarios/voice.scenario");
  std::stringstream text;
  text << in.rdbuf();
  // Copying through rdbuf() leaves the state of `in` alone, so this still tells whether the file
  // was opened. Otherwise a missing example would be parsed as an empty text.
  ASSERT_TRUE(in);
  Scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario(text.str(), s, error)) << error;
  EXPECT_TRUE(s.voice.chosen);
  EXPECT_FALSE(s.voice.calls.empty());
}

}  // namespace
}  // namespace tarvance::modemsim
