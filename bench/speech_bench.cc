// The spoken code's figures, for bench/bench.py:
//   tarvance_speech_bench speech
//     the CPU time to make a typical call's speech (espeak-ng's start included, as in a door
//     process) and its length: "This is <BBS>. Press 1 to hear your code.", "Your code is.",
//     six digits said one by one, "Again.", and the same digits again (made once, played twice)
//     -> "speech FORMAT cpu_ms X seconds Y"
//   tarvance_speech_bench ear CODES CACHE_DIRECTORY
//     random six-digit codes, each said by the door's speech and played through the simulated
//     voice modem, read back by the tests' ear from the recording's WAV file
//     -> "ear FORMAT right N of M worst_margin X worst_distance Y cpu_ms_a_call Z"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "ear.h"
#include "host/speech.h"
#include "sim/voice_recording.h"
#include "voice_dte.h"

namespace {

using namespace tarvance;

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr SampleFormat kFormats[] = {SampleFormat::kLinear8, SampleFormat::kLinear16,
                                     SampleFormat::kMulaw};

testing::EarFormat ear_format(SampleFormat f) {
  return f == SampleFormat::kLinear8    ? testing::EarFormat::kLinear8
         : f == SampleFormat::kLinear16 ? testing::EarFormat::kLinear16
                                        : testing::EarFormat::kMulaw;
}

const char* short_name(SampleFormat f) {
  return f == SampleFormat::kLinear8    ? "linear8"
         : f == SampleFormat::kLinear16 ? "linear16"
                                        : "ulaw";
}

int speech() {
  for (SampleFormat f : kFormats) {
    double start = cpu_ms();
    std::string prompt, intro, code, again, error;
    SpeechSettings s;
    if (!speak(s, "This is Tarvance BBS. Press 1 to hear your code.", f, prompt, error) ||
        !speak(s, "Your code is.", f, intro, error) ||
        !speak(s, spoken_digits("471592"), f, code, error) ||
        !speak(s, "Again.", f, again, error)) {
      std::fprintf(stderr, "speech: %s\n", error.c_str());
      return 1;
    }
    double took = cpu_ms() - start;
    size_t bytes = prompt.size() + intro.size() + 2 * code.size() + again.size();
    std::printf("speech %s cpu_ms %.1f seconds %.2f\n", short_name(f), took,
                bytes / double(sample_bytes(f)) / kTelephoneRate);
  }
  return 0;
}

int ear(int codes, const std::string& cache) {
  std::mt19937 random(2604);
  std::uniform_int_distribution<int> digit(0, 9);
  for (SampleFormat f : kFormats) {
    testing::Ear ear;
    std::string error;
    if (!ear.prepare(cache, ear_format(f), error)) {
      std::fprintf(stderr, "ear: %s\n", error.c_str());
      return 1;
    }
    int right = 0;
    double worst_margin = 1, worst_distance = 0, ear_ms = 0;
    for (int n = 0; n < codes; ++n) {
      std::string code;
      for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + digit(random));
      std::string audio;
      if (!speak(SpeechSettings{}, spoken_digits(code), f, audio, error)) {
        std::fprintf(stderr, "ear: %s\n", error.c_str());
        return 1;
      }
      VoiceModem::Call call = testing::play_call(audio, f, error);
      testing::Sound sound;
      if (call.recordings.empty() ||
          !testing::read_wav(wav_file(call.recordings[0]), sound, error)) {
        std::fprintf(stderr, "ear: %s\n", error.c_str());
        return 1;
      }
      double start = cpu_ms();
      std::vector<testing::HeardWord> words = ear.listen(sound);
      ear_ms += cpu_ms() - start;
      std::string heard = testing::Ear::digits(words);
      if (heard == code) {
        ++right;
      } else {
        std::fprintf(stderr, "ear %s: %s heard as %s\n", short_name(f), code.c_str(),
                     heard.c_str());
      }
      for (const testing::HeardWord& w : words) {
        worst_margin = std::min(worst_margin, w.margin);
        worst_distance = std::max(worst_distance, w.distance);
      }
    }
    std::printf("ear %s right %d of %d worst_margin %.3f worst_distance %.3f cpu_ms_a_call %.1f\n",
                short_name(f), right, codes, worst_margin, worst_distance, ear_ms / codes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "speech") return speech();
  if (what == "ear" && argc == 4) return ear(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: tarvance_speech_bench speech | ear CODES CACHE_DIRECTORY\n");
  return 2;
}
