#pragma once
// The tests' ear: reads the digits spoken in a call's recording, independently of the door's
// own speech code. Its references are the ten digit words as the espeak-ng program says them,
// converted to the call's format by sox, the way a person would make them; the call's audio is
// cut into words by its energy, and each word is matched against every reference by dynamic
// time warping on short-time mel cepstra. Each word is reported with the digit it matched best
// and its margin over the second best digit; a word that matches no digit well enough (noise,
// a word that is not a digit) is reported as '?'.

#include <cstddef>
#include <string>
#include <vector>

namespace tarvance::testing {

/// The audio formats of a call, as WAV files carry them, all 8000 samples a second.
enum class EarFormat { kLinear8, kLinear16, kMulaw };
const char* ear_format_name(EarFormat format);

/// Runs a program (found on PATH) without a shell, its output thrown away; false with the
/// reason in `error` when it cannot start or does not end with status 0.
bool run_program(const std::vector<std::string>& argv, std::string& error);

/// 8000 Hz mono audio, each sample in -1 to 1.
struct Sound {
  std::vector<float> samples;
  EarFormat format = EarFormat::kLinear16;
};

/// Reads a WAV file of 8000 Hz mono audio (8-bit unsigned or 16-bit signed PCM, or G.711
/// µ-law); false with the reason in `error`. A data size beyond the file (as espeak-ng writes
/// to a pipe) reads to the file's end.
bool read_wav(const std::string& bytes, Sound& sound, std::string& error);
bool read_wav_file(const std::string& path, Sound& sound, std::string& error);

/// One word heard.
struct HeardWord {
  char digit = '?';           // '0' to '9', or '?' when no digit matched well enough
  double distance = 0;        // to the best digit's reference (lower is closer)
  double margin = 0;          // (second best - best) / second best, over the other digits: 0 to 1
  size_t start = 0, end = 0;  // in samples
};

class Ear {
 public:
  /// Makes (or finds, under `cache_directory`) the references of the ten digits in `format`
  /// with the espeak-ng and sox programs, in espeak-ng's `voice`. False with the reason in
  /// `error` (a program missing or failing). Several processes may share the directory.
  bool prepare(const std::string& cache_directory, EarFormat format, std::string& error,
               const std::string& voice = "en");

  /// Every word in `sound`, in order.
  std::vector<HeardWord> listen(const Sound& sound) const;

  /// The digits of `words`, '?' for a word that is no digit.
  static std::string digits(const std::vector<HeardWord>& words);
  /// The lowest margin among the words that are digits; 1 when there are none.
  static double worst_margin(const std::vector<HeardWord>& words);

  /// A word counts as a digit only with at least this margin and at most this distance.
  /// Measured: espeak-ng's digits, from 120 to 260 words a minute in each format, come within
  /// 10 of their reference with a margin of 0.6 or more; the closest word that is no digit,
  /// "seventy", at 13.8 to 17.3 with a margin of 0.31 to 0.41; noise at 20 or more.
  static constexpr double kMinMargin = 0.5;
  static constexpr double kMaxDistance = 12.0;

  struct Features {
    std::vector<std::vector<float>> frames;
  };

 private:
  struct Reference {
    char digit;
    Features features;
  };
  std::vector<Reference> references_;
};

}  // namespace tarvance::testing
