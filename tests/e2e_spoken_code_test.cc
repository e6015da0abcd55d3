// The door's voice-call code against the modem simulator's voice modem as a process of its
// own, over each kind of line the door opens (RFC 2217, ip232 and a pseudo-terminal), on real
// time: the modem's lock taken, the line opened as the door opens it, the calls paced by what
// the line carries (CTS, the door's own pace, XON/XOFF), and the ear reading the code from
// the recording the simulator kept, in which nothing that came before the 1 holds a digit.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "ear.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_line.h"
#include "phone/spoken_code.h"
#include "phone/voice_way.h"
#include "temp_dir.h"
#include "voice_modemsim.h"

namespace tarvance {
namespace {

constexpr int64_t kS = 1000000;
constexpr const char* kCode = "570381";

using testing::Serve;

// A time of the listing ("12.345") in microseconds.
int64_t listed_us(const std::string& seconds) {
  return static_cast<int64_t>(std::stod(seconds) * 1e6 + 0.5);
}

std::string digits_heard(const testing::Ear& ear, const testing::Sound& sound, double& margin) {
  std::vector<testing::HeardWord> words = ear.listen(sound);
  margin = testing::Ear::worst_margin(words);
  std::string digits;
  for (char d : testing::Ear::digits(words)) {
    if (d != '?') digits += d;
  }
  return digits;
}

class SpokenCodeModemsim : public ::testing::TestWithParam<Serve> {};

TEST_P(SpokenCodeModemsim, TheCodeIsSpokenOverEachKindOfLine) {
  testing::TempDir dir;
  RealClock clock;
  EventLoop loop{clock};
  VoiceSettings settings;
  std::string error;
  auto sim = testing::start_voice_modemsim(loop, dir,
                                           "voice-modem\n"
                                           "voice-formats u-law 8-bit\n"
                                           "voice-call 555-0123 answers after 1 ringback\n"
                                           "  press 1 after 3s\n",
                                           GetParam(), settings.line, error);
  ASSERT_TRUE(sim) << error;

  settings.lock_directory = dir.path();
  CodeSettings code_settings;
  code_settings.bbs_name = "Tarvance BBS";
  const VoiceTexts texts = voice_texts(CodeTexts(), code_settings);
  std::string steps;
  SpokenCodeReport report = speak_code_by_modem(loop, settings, texts, "555-0123", kCode,
                                                [&](const std::string& s) { steps += s + "\n"; });
  ASSERT_TRUE(report.spoken) << report.detail << "\n" << steps << dir.read("sim.err");
  EXPECT_EQ(report.calls, 1);
  const char* pacing = GetParam() == Serve::kRfc2217 ? "paced by CTS"
                       : GetParam() == Serve::kIp232 ? "paced by the door's own pace"
                                                     : "paced by XON/XOFF";
  EXPECT_NE(steps.find(pacing), std::string::npos) << steps;
  EXPECT_EQ(steps.find(kCode), std::string::npos) << steps;
  if (GetParam() == Serve::kPty) sim->terminate();
  ASSERT_TRUE(sim->wait(loop.now_us() + 30 * kS)) << sim->output();
  // It ends cleanly (by SIGTERM on a pseudo-terminal) and the sanitizers found nothing.
  EXPECT_EQ(sim->exit_code(), GetParam() == Serve::kPty ? 128 + SIGTERM : 0) << dir.read("sim.err");

  const std::string listing = dir.read("calls/call-1.txt");
  ASSERT_NE(listing, "") << sim->output() << dir.read("sim.err");
  EXPECT_NE(listing.find("dialled 555-0123 at "), std::string::npos) << listing;
  EXPECT_NE(listing.find("lost 0\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("underruns 0\n"), std::string::npos) << listing;
  testing::Sound sound;
  ASSERT_TRUE(testing::read_wav_file(dir.path() + "/calls/call-1.wav", sound, error)) << error;
  testing::Ear ear;
  ASSERT_TRUE(ear.prepare(TARVANCE_BINARY_DIR "/ear-references", testing::EarFormat::kMulaw, error))
      << error;
  double margin = 0;
  EXPECT_EQ(digits_heard(ear, sound, margin), std::string(kCode) + kCode) << listing;
  std::printf("the ear's worst margin over the call: %.3f\n", margin);
  EXPECT_GE(margin, testing::Ear::kMinMargin);

  // The audio that had arrived before the key (by the listing: one u-law byte a sample) holds
  // the prompt, and no digit.
  std::istringstream lines(listing);
  std::string word, at;
  int64_t key_us = -1;
  size_t before_key = 0;
  for (std::string l; std::getline(lines, l);) {
    std::istringstream w(l);
    w >> word;
    if (word == "key") {
      std::string key;
      w >> key >> at >> at;
      if (key == "1" && key_us < 0) key_us = listed_us(at);
    } else if (word == "audio") {
      size_t offset = 0, bytes = 0;
      std::string arrived;
      w >> offset >> bytes >> arrived >> at;
      if (key_us >= 0 && listed_us(at) < key_us) before_key = offset + bytes;
    }
  }
  ASSERT_GE(key_us, 0) << listing;
  EXPECT_GT(before_key, 2u * kTelephoneRate) << listing;  // 3 s of the prompt
  ASSERT_LE(before_key, sound.samples.size());
  sound.samples.resize(before_key);
  EXPECT_EQ(digits_heard(ear, sound, margin), "") << listing;
}

INSTANTIATE_TEST_SUITE_P(Lines, SpokenCodeModemsim,
                         ::testing::Values(Serve::kRfc2217, Serve::kIp232, Serve::kPty),
                         [](const auto& info) { return testing::serve_name(info.param); });

}  // namespace
}  // namespace tarvance
