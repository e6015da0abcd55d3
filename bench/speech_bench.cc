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
//   tarvance_speech_bench calls CODES CACHE_DIRECTORY
//     whole spoken calls on simulated time, the door's own (phone/spoken_code.h): a random
//     six-digit code for each, the simulated voice modem offering one format (the three in
//     turn), a callee who answers on the first or second ringback and presses 1 after 0 to 12
//     s of the prompt; the ear reads the whole call's recording (prompt, words and code) and
//     must hear the code twice and no other digit
//     -> "calls FORMAT right N of M worst_margin X call_seconds MEAN MAX speech_cpu_ms MEAN
//         words_seconds MEAN"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "ear.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/speech.h"
#include "phone/spoken_code.h"
#include "phone/voice_way.h"
#include "sim/voice_modem.h"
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

int calls(int codes, const std::string& cache) {
  std::mt19937 random(2605);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> key_ms(0, 12000);
  std::uniform_int_distribution<int> ringbacks(1, 2);
  struct Score {
    testing::Ear ear;
    int right = 0, calls = 0;
    double worst_margin = 1, seconds = 0, longest = 0, speech_ms = 0, words = 0;
  };
  Score scores[3];
  for (int i = 0; i < 3; ++i) {
    std::string error;
    if (!scores[i].ear.prepare(cache, ear_format(kFormats[i]), error)) {
      std::fprintf(stderr, "calls: %s\n", error.c_str());
      return 1;
    }
  }
  CodeSettings code_settings;
  code_settings.bbs_name = "Tarvance BBS";
  const VoiceTexts texts = voice_texts(CodeTexts(), code_settings);
  for (int n = 0; n < codes; ++n) {
    Score& score = scores[n % 3];
    const SampleFormat f = kFormats[n % 3];
    std::string code;
    for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + digit(random));
    SimClock clock;
    EventLoop loop{clock};
    VoiceModemOptions o;
    o.formats = {f};
    VoiceLine line(loop, o);
    line.modem().on_dial(
        VoiceCallee::answers(ringbacks(random)).presses_after("1", key_ms(random)));
    VoiceSettings settings;
    settings.line_speed = 230400;  // 16-bit linear needs more than 115200
    // The speech's step names the words' length: "the speech made in 28 ms, 11.5 s of words".
    double words_seconds = 0;
    auto note = [&](const std::string& step) {
      const size_t of = step.find(" s of words");
      if (of == std::string::npos) return;
      words_seconds = std::atof(step.substr(step.rfind(' ', of - 1) + 1).c_str());
    };
    SpokenCodeReport report =
        speak_code_over(loop, line, "/dev/ttyS1", settings, texts, "5550123", code, note);
    score.words += words_seconds;
    std::string heard = "(no call)", error;
    double margin = 0;
    if (report.spoken && line.modem().calls().size() == 1) {
      const VoiceModem::Call& call = line.modem().calls()[0];
      testing::Sound sound;
      if (call.recordings.size() == 1 &&
          testing::read_wav(wav_file(call.recordings[0]), sound, error)) {
        std::vector<testing::HeardWord> words = score.ear.listen(sound);
        heard.clear();
        for (char d : testing::Ear::digits(words)) {
          if (d != '?') heard += d;
        }
        margin = testing::Ear::worst_margin(words);
      }
      const double seconds = (call.ended_us - call.dialled_us) / 1e6;
      score.seconds += seconds;
      score.longest = std::max(score.longest, seconds);
    }
    ++score.calls;
    score.speech_ms += report.speech_cpu_ms;
    score.worst_margin = std::min(score.worst_margin, margin);
    if (heard == code + code) {
      ++score.right;
    } else {
      std::fprintf(stderr, "calls %s: %s heard as %s (%s)\n", short_name(f), code.c_str(),
                   heard.c_str(), report.detail.c_str());
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Score& s = scores[i];
    if (s.calls == 0) continue;
    std::printf(
        "calls %s right %d of %d worst_margin %.3f call_seconds %.1f %.1f speech_cpu_ms "
        "%.1f words_seconds %.1f\n",
        short_name(kFormats[i]), s.right, s.calls, s.worst_margin, s.seconds / s.calls, s.longest,
        s.speech_ms / s.calls, s.words / s.calls);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "speech") return speech();
  if (what == "ear" && argc == 4) return ear(std::atoi(argv[2]), argv[3]);
  if (what == "calls" && argc == 4) return calls(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr,
               "usage: tarvance_speech_bench speech | ear CODES CACHE_DIRECTORY | calls CODES "
               "CACHE_DIRECTORY\n");
  return 2;
}
