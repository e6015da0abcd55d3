#include "host/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvance {
namespace {

std::vector<int16_t> tone(double hz, double seconds, double amplitude = 16000) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * kSynthesisRate));
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kSynthesisRate)));
  }
  return s;
}

// RMS of the middle half, away from the edges of the filter.
double rms_middle(const std::vector<int16_t>& s) {
  double sum = 0;
  size_t from = s.size() / 4, to = s.size() * 3 / 4;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(Speech, ResamplingPassesTheTelephoneBandAndStopsWhatWouldFold) {
  struct Case {
    double hz;
    double min_db, max_db;  // gain through the resampler
  };
  const Case cases[] = {
      {300, -0.2, 0.2},   {1000, -0.2, 0.2},  {3000, -0.5, 0.2},
      {3400, -3, 0.2},    {4500, -1000, -60},  // would fold to 3500 Hz
      {5000, -1000, -60},                      // would fold to 3000 Hz
      {9000, -1000, -60},                      // would fold to 1000 Hz
  };
  for (const Case& c : cases) {
    std::vector<int16_t> in = tone(c.hz, 1.0);
    std::vector<int16_t> out = resample_to_telephone(in);
    EXPECT_EQ(out.size(), 8000u) << c.hz;
    double gain = db((rms_middle(out) + 1e-9) / rms_middle(in));
    EXPECT_GE(gain, c.min_db) << c.hz << " Hz";
    EXPECT_LE(gain, c.max_db) << c.hz << " Hz";
  }
}

TEST(Speech, ResamplingKeepsTheTiming) {
  for (size_t at : {1000u, 11025u, 20000u}) {
    std::vector<int16_t> in(22050, 0);
    in[at] = 30000;
    std::vector<int16_t> out = resample_to_telephone(in);
    size_t peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
    }
    EXPECT_NEAR(double(peak), at * 8000.0 / 22050, 1.0) << at;
  }
}

TEST(Speech, SamplesInEachFormatsBytes) {
  const std::vector<int16_t> s = {0, 32767, -32768, 0x1234, -1000, 1000};
  EXPECT_EQ(encode_samples(s, SampleFormat::kLinear16),
            std::string("\x00\x00\xFF\x7F\x00\x80\x34\x12\x18\xFC\xE8\x03", 12));
  EXPECT_EQ(encode_samples(s, SampleFormat::kLinear8), std::string("\x80\xFF\x00\x92\x7C\x84", 6));
  // G.711: zero is FF, the loudest positive 80 and negative 00; 1000 is segment 3, step 1.
  EXPECT_EQ(encode_samples(s, SampleFormat::kMulaw), std::string("\xFF\x80\x00\xAD\x4E\xCE", 6));
  EXPECT_EQ(silence(SampleFormat::kMulaw, 10), std::string(80, '\xFF'));
  EXPECT_EQ(silence(SampleFormat::kLinear8, 5), std::string(40, '\x80'));
  EXPECT_EQ(silence(SampleFormat::kLinear16, 5), std::string(80, '\0'));
}

TEST(Speech, DigitsAreSaidOneAtATime) {
  EXPECT_EQ(spoken_digits("471592"), "4. 7. 1. 5. 9. 2.");
  EXPECT_EQ(spoken_digits(" 4-0 "), "4. 0.");
  EXPECT_EQ(spoken_digits("code"), "");
}

TEST(Speech, SaysATextInEachFormat) {
  SpeechSettings settings;
  size_t samples = 0;
  for (SampleFormat f : {SampleFormat::kLinear8, SampleFormat::kLinear16, SampleFormat::kMulaw}) {
    std::string audio, error;
    ASSERT_TRUE(speak(settings, "4. 7.", f, audio, error)) << error;
    ASSERT_EQ(audio.size() % sample_bytes(f), 0u);
    size_t n = audio.size() / sample_bytes(f);
    if (samples == 0) samples = n;
    // The same speech, only coded otherwise (espeak-ng's first words of a process may differ
    // from later ones by a sample or two).
    EXPECT_NEAR(double(n), double(samples), 8) << format_name(f);
    EXPECT_GT(n, 8000u / 2);  // two words and their pauses
    EXPECT_LT(n, 8000u * 4);
    // Not silence: some samples are far from the format's zero.
    std::string quiet = silence(f, 1);
    size_t loud = 0;
    for (size_t i = 0; i < n; ++i) {
      int v = f == SampleFormat::kLinear16
                  ? int16_t(uint8_t(audio[2 * i]) | uint8_t(audio[2 * i + 1]) << 8) / 256
              : f == SampleFormat::kLinear8 ? uint8_t(audio[i]) - 128
                                            : (uint8_t(audio[i]) & 0x70) >> 2;
      if (std::abs(v) >= 16) ++loud;
    }
    EXPECT_GT(loud, n / 20) << format_name(f);
  }
  // A slower voice takes longer.
  std::string slow, error;
  settings.words_per_minute = 90;
  ASSERT_TRUE(speak(settings, "4. 7.", SampleFormat::kMulaw, slow, error)) << error;
  EXPECT_GT(slow.size(), samples * 5 / 4);
}

TEST(Speech, FailsByNameAndLeavesTheAudioAlone) {
  struct Case {
    SpeechSettings settings;
    const char* names;
  };
  const Case cases[] = {
      {{"no-such-voice", 150}, "no-such-voice"},
      {{"en", 20}, "speed 20"},
      {{"en", 1000}, "speed 1000"},
  };
  for (const Case& c : cases) {
    std::string audio = "untouched", error;
    EXPECT_FALSE(speak(c.settings, "1.", SampleFormat::kMulaw, audio, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(audio, "untouched");
  }
  // The voice that failed is not left half set: the next call still speaks.
  std::string audio, error;
  EXPECT_TRUE(speak(SpeechSettings{}, "1.", SampleFormat::kMulaw, audio, error)) << error;
}

}  // namespace
}  // namespace tarvance
