/*
 * Speech goes in and digits must come out: speak makes audio from text, the simulated voice modem
 * plays and records it, read_wav loads the recording as a Sound, and Ear::listen turns that into
 * words whose digits are compared with what was said. EarTest runs for each sample format, its Ear
 * prepared in SetUp before any listening. The last test needs no Ear: it builds WAV files byte by
 * byte and checks read_wav alone.
 */
#include "ear.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/speech.h"
#include "sim/voice_recording.h"
#include "temp_dir.h"
#include "voice_dte.h"

namespace tarvance::testing {
namespace {

const std::string kCache = TARVANCE_BINARY_DIR "/ear-references";

// A new EarFormat needs a case here, an entry in kFormats and a branch in the sox arguments below,
// where whatever is not linear is converted to u-law.
SampleFormat door_format(EarFormat f) {
  switch (f) {
    case EarFormat::kLinear8: return SampleFormat::kLinear8;
    case EarFormat::kLinear16: return SampleFormat::kLinear16;
    case EarFormat::kMulaw: return SampleFormat::kMulaw;
  }
  return SampleFormat::kLinear8;
}

constexpr EarFormat kFormats[] = {EarFormat::kLinear8, EarFormat::kLinear16, EarFormat::kMulaw};

std::string describe(const std::vector<HeardWord>& words) {
  std::string s;
  char text[64];
  for (const HeardWord& w : words) {
    // start counts samples at 8000 a second, so 12000 prints as @1.50s. snprintf cuts the text to
    // fit the 64 bytes of the buffer.
    std::snprintf(text, sizeof text, " %c(d %.3f m %.3f @%.2fs)", w.digit, w.distance, w.margin,
                  w.start / 8000.0);
    s += text;
  }
  return s;
}

// The audio through the simulated voice modem, and its recording as the WAV file a test reads.
Sound through_the_modem(const std::string& audio, EarFormat format) {
  std::string error;
  VoiceModem::Call call = play_call(audio, door_format(format), error);
  EXPECT_EQ(call.recordings.size(), 1u) << error;
  Sound s;
  // ASSERT macros need a function that returns void, so the failure is recorded above and an empty
  // Sound is returned before recordings[0] is touched.
  if (call.recordings.empty()) return s;
  EXPECT_EQ(call.recordings[0].audio, audio);
  EXPECT_TRUE(read_wav(wav_file(call.recordings[0]), s, error)) << error;
  EXPECT_EQ(s.format, format);
  return s;
}

class EarTest : public ::testing::TestWithParam<EarFormat> {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, so no test listens with an Ear that
    // is not prepared.
    ASSERT_TRUE(ear.prepare(kCache, GetParam(), error)) << error;
  }
  Ear ear;
};

TEST_P(EarTest, ReadsTheDoorsSpeechThroughTheModem) {
  // The first code holds each digit once; the second doubles its digits, and two alike in a row
  // must be heard as two words.
  for (const char* code : {"4710382596", "990011", "637285"}) {
    std::string audio, error;
    ASSERT_TRUE(speak(SpeechSettings{}, spoken_digits(code), door_format(GetParam()), audio, error))
        << error;
    std::vector<HeardWord> words = ear.listen(through_the_modem(audio, GetParam()));
    EXPECT_EQ(Ear::digits(words), code) << describe(words);
    EXPECT_GE(Ear::worst_margin(words), Ear::kMinMargin);
  }
  // The prompt before a code is words, no digits, the "1" of "Press 1" included.
  std::string audio, error;
  ASSERT_TRUE(speak(SpeechSettings{}, "This is Tarvance BBS. Press 1 to hear your code.",
                    door_format(GetParam()), audio, error))
      << error;
  std::vector<HeardWord> words = ear.listen(through_the_modem(audio, GetParam()));
  // An empty list would be compared with an empty string and could pass with nothing heard.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(Ear::digits(words), std::string(words.size(), '?')) << describe(words);
}

TEST_P(EarTest, ReadsTheEspeakProgramAtOtherSpeeds) {
  TempDir dir;
  for (int speed : {140, 260}) {
    std::string said = dir.path() + "/said.wav", converted = dir.path() + "/call.wav";
    // Options after the input name apply to the output file: 8000 samples a second, one channel.
    // -D turns dither off, so sox adds no noise of its own.
    std::vector<std::string> sox = {"sox", "-D", said, "-r", "8000", "-c", "1"};
    for (const char* e :
         GetParam() == EarFormat::kLinear8    ? std::vector{"-e", "unsigned-integer", "-b", "8"}
         : GetParam() == EarFormat::kLinear16 ? std::vector{"-e", "signed-integer", "-b", "16"}
                                              : std::vector{"-e", "u-law", "-b", "8"}) {
      sox.push_back(e);
    }
    sox.push_back(converted);
    std::string error;
    ASSERT_TRUE(run_program(
        {"espeak-ng", "-s", std::to_string(speed), "-w", said, "9. 0. 2. 7. 3. 8."}, error))
        << error;
    ASSERT_TRUE(run_program(sox, error)) << error;
    Sound s;
    ASSERT_TRUE(read_wav_file(converted, s, error)) << error;
    std::vector<HeardWord> words = ear.listen(s);
    EXPECT_EQ(Ear::digits(words), "902738") << speed << describe(words);
  }
}

TEST_P(EarTest, RefusesNoiseAndWordsThatAreNoDigits) {
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0, 0.2f);
  Sound noise;
  noise.format = GetParam();
  // Six bursts of 3000 samples (0.375 s), each followed by as much silence, must be heard as six
  // words, hence the six '?'.
  for (int burst = 0; burst < 6; ++burst) {
    for (int i = 0; i < 3000; ++i) noise.samples.push_back(gauss(random));  // words' lengths
    noise.samples.insert(noise.samples.end(), 3000, 0.0f);
  }
  std::vector<HeardWord> words = ear.listen(noise);
  EXPECT_EQ(Ear::digits(words), "??????") << describe(words);
  // Fourteen, seventy, nineteen and eighty begin with the sound of a digit and must still be
  // refused.
  for (const char* text : {"hello.", "code.", "yes.", "system.", "your.", "fourteen.", "twenty.",
                           "seventy.", "nineteen.", "eighty.", "press.", "again."}) {
    std::string audio, error;
    ASSERT_TRUE(speak(SpeechSettings{}, text, door_format(GetParam()), audio, error)) << error;
    Sound s;
    ASSERT_TRUE(read_wav(wav_file({door_format(GetParam()), audio, {}}), s, error)) << error;
    words = ear.listen(s);
    ASSERT_FALSE(words.empty()) << text;
    EXPECT_EQ(Ear::digits(words), std::string(words.size(), '?')) << text << describe(words);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EarTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(ear_format_name(info.param)); });

TEST(Ear, ReadsEachWavLayout) {
  struct Case {
    std::string header;  // fmt and data up to the samples
    std::string data;
    EarFormat format;
    std::vector<float> samples;
    bool ok;
  };
  auto fmt = [](int tag, int bits, int rate, int channels) {
    std::string f = "fmt ";
    auto u = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) f += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    u(16, 4), u(tag, 2), u(channels, 2), u(rate, 4), u(rate * bits / 8, 4), u(bits / 8, 2),
        u(bits, 2);
    return f;
  };
  auto data = [](const std::string& d, uint32_t size) {
    std::string s = "data";
    for (int i = 0; i < 4; ++i) s += static_cast<char>(size >> (8 * i) & 0xFF);
    return s + d;
  };
  // Samples scale to -1..1: as 8 bits 0x80 is zero and 0xFF is (255 - 128) / 128; as 16 bits the
  // bytes 00 40 are 0x4000, 16384 / 32768 = 0.5. Strings with zero bytes carry their length, or
  // they would end at the first zero. The last three cases are refused for their rate, their two
  // channels and their 32-bit tag 3.
  const Case cases[] = {
      {fmt(1, 8, 8000, 1),
       data(std::string("\x80\xFF\x00", 3), 3),
       EarFormat::kLinear8,
       {0, 127 / 128.f, -1},
       true},
      {fmt(1, 16, 8000, 1),
       data(std::string("\x00\x40\x00\xC0", 4), 4),
       EarFormat::kLinear16,
       {0.5f, -0.5f},
       true},
      {fmt(7, 8, 8000, 1),
       data(std::string("\xFF\x80\x00", 3), 3),
       EarFormat::kMulaw,
       {0, 32124 / 32768.f, -32124 / 32768.f},
       true},
      // espeak-ng to a pipe: the sizes are far beyond the file; it reads to the end.
      {fmt(1, 16, 8000, 1),
       data(std::string("\x00\x40", 2), 0x7FFFF000),
       EarFormat::kLinear16,
       {0.5f},
       true},
      {fmt(1, 16, 22050, 1), data("ab", 2), EarFormat::kLinear16, {}, false},
      {fmt(1, 16, 8000, 2), data("ab", 2), EarFormat::kLinear16, {}, false},
      {fmt(3, 32, 8000, 1), data("abcd", 4), EarFormat::kLinear16, {}, false},
  };
  for (const Case& c : cases) {
    // The RIFF size stays 0x24 whatever the case holds, so the files that are read also show that
    // read_wav does not depend on it.
    std::string file = std::string("RIFF\x24\x00\x00\x00WAVE", 12) + c.header + c.data;
    Sound s;
    std::string error;
    ASSERT_EQ(read_wav(file, s, error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(s.format, c.format);
    ASSERT_EQ(s.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_NEAR(s.samples[i], c.samples[i], 1e-6);
  }
  Sound s;
  std::string error;
  EXPECT_FALSE(read_wav("RIFF", s, error));
}

}  // namespace
}  // namespace tarvance::testing
