// Implementation details: frames of 25 ms every 10 ms, pre-emphasised and Hamming-windowed,
// through a 256-point FFT and 24 triangular mel filters from 100 to 3800 Hz; the log energies
// become 12 cepstra (c1 to c12, c0 carries only the level), from which each word's mean is
// taken away so that the level and the format's colouring count for nothing. Words are the
// stretches of frames louder than the recording's loudest frame less 35 dB (and well above its
// quietest tenth), joined across gaps of under 60 ms (a piece shorter than 100 ms across
// 160 ms) and widened by 30 ms at each end. DTW
// compares a word with each reference (symmetric steps, the distance per step of the path); a
// word more than twice as long or short as a reference cannot be that reference.

#include "ear.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

// Turns a call's recording into the digits spoken in it, by comparing each word with synthesized
// reference recordings. Ear::prepare must succeed before Ear::listen can name a digit: it has
// make_references fill a cache directory through run_program, then reads the files back with
// read_wav_file and keeps the features of their words in references_. listen sends the call's
// audio through the same words_of and features, so both sides of a comparison are cut and measured
// alike, and dtw scores the pairs. The filter, window and cosine tables sit in one shared Analysis
// object, and failures come back as false with text in `error`.
extern char** environ;

namespace tarvance::testing {

namespace {

constexpr int kRate = 8000;
constexpr int kFrame = 200;  // 25 ms
constexpr int kHop = 80;     // 10 ms
// The next power of two above kFrame, as fft() needs; the 56 places after a frame's 200 samples
// stay zero.
constexpr int kFft = 256;
constexpr int kMels = 24;
constexpr int kCepstra = 12;
constexpr double kWordDb = 35;       // below the loudest frame
constexpr double kFloorRiseDb = 12;  // above the quietest tenth
constexpr int kJoinFrames = 6;
constexpr size_t kPieceFrames = 10;
constexpr size_t kPieceJoinFrames = 16;
constexpr int kWidenFrames = 3;
// Measured before widening, so a burst of 7 frames is dropped although widening would have made it
// 13.
constexpr int kShortestFrames = 8;
constexpr double kMaxLengthRatio = 2.0;
// The speeds at which the references are said: the digits of a call may come at any
// speed espeak-ng is commonly set to.
constexpr int kReferenceSpeeds[] = {120, 165, 220};

// Expands one G.711 u-law byte, which is stored inverted. 0xFF becomes 0x00: exponent and mantissa
// 0, magnitude 0x84 less the bias 0x84, so silence is exactly 0. 0x00 becomes 0xFF: (120 + 132) <<
// 7 is 32256, less 132 is 32124, and the set sign bit gives about -0.98.
float mulaw_sample(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  int exponent = (code >> 4) & 7;
  int mantissa = code & 0x0F;
  int magnitude = ((mantissa << 3) + 0x84) << exponent;
  magnitude -= 0x84;
  return static_cast<float>((code & 0x80 ? -magnitude : magnitude) / 32768.0);
}

// Reads an unsigned little-endian number of up to 4 bytes, starting from the highest: 40 1F 00 00
// gives 8000. There is no bounds check, so the caller must know that at + bytes lies within the
// string.
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Forward transform in place, without scaling. The size must be a power of two, because both the
// reordering and the doubling of `len` rely on it.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Puts the elements in bit-reversed order, with j counting upwards from its top bit: for 8
  // elements, 1 trades places with 4 and 3 with 6. The test i < j makes each pair swap once; a
  // second swap would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Joins transforms of half the length into longer ones. `w` steps through the roots of unity by
  // multiplication, so it has to start again at 1 for each block.
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w_len = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= w_len;
      }
    }
  }
}

double hz_to_mel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double mel_to_hz(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

// The mel filters (as weights over the FFT's bins), the window and the DCT, made once.
struct Analysis {
  std::vector<std::vector<double>> filters;  // kMels x (kFft / 2 + 1)
  std::vector<double> window;
  std::vector<std::vector<double>> dct;  // kCepstra x kMels
  Analysis() : filters(kMels, std::vector<double>(kFft / 2 + 1, 0)), window(kFrame) {
    double low = hz_to_mel(100), high = hz_to_mel(3800);
    // Filter m rises from edges[m] to its peak at edges[m + 1] and falls to edges[m + 2], so 24
    // filters need 26 edges. They are evenly spaced in mels but kept as fractional bin numbers:
    // 100 Hz is bin 3.2 and 3800 Hz is bin 121.6.
    std::vector<double> edges(kMels + 2);
    for (int i = 0; i < kMels + 2; ++i) {
      edges[i] = mel_to_hz(low + (high - low) * i / (kMels + 1)) * kFft / kRate;
    }
    for (int m = 0; m < kMels; ++m) {
      for (int b = 0; b <= kFft / 2; ++b) {
        double up = (b - edges[m]) / (edges[m + 1] - edges[m]);
        double down = (edges[m + 2] - b) / (edges[m + 2] - edges[m + 1]);
        // The lower of the two slopes forms the triangle, and the clamp at 0 removes what lies
        // outside it.
        filters[m][b] = std::max(0.0, std::min(up, down));
      }
    }
    for (int i = 0; i < kFrame; ++i)
      window[i] = 0.54 - 0.46 * std::cos(2 * M_PI * i / (kFrame - 1));
    dct.assign(kCepstra, std::vector<double>(kMels));
    for (int c = 0; c < kCepstra; ++c) {
      // The c + 1 skips c0, so row 0 of the table yields c1.
      for (int m = 0; m < kMels; ++m) dct[c][m] = std::cos(M_PI * (c + 1) * (m + 0.5) / kMels);
    }
  }
};

// Built on the first call and shared from then on; nothing changes it afterwards.
const Analysis& analysis() {
  static const Analysis a;
  return a;
}

// The energy of each frame in dB, for cutting words.
std::vector<double> frame_energies(const std::vector<float>& s) {
  std::vector<double> e;
  // Only whole frames count, so a sound of fewer than 200 samples has no energies and therefore no
  // words.
  for (size_t start = 0; start + kFrame <= s.size(); start += kHop) {
    double sum = 0;
    for (int i = 0; i < kFrame; ++i) sum += double(s[start + i]) * s[start + i];
    // The small term puts digital silence at -120 dB; the logarithm of 0 would be minus infinity.
    e.push_back(10 * std::log10(sum / kFrame + 1e-12));
  }
  return e;
}

// The cepstra of frames [from, to), less their mean.
Ear::Features features(const std::vector<float>& s, size_t from, size_t to) {
  const Analysis& a = analysis();
  Ear::Features f;
  std::vector<std::complex<double>> buf(kFft);
  std::vector<double> mel(kMels);
  for (size_t frame = from; frame < to; ++frame) {
    size_t start = frame * kHop;
    // fft() overwrote the buffer on the previous pass, and the part beyond the frame must be zero
    // again.
    std::fill(buf.begin(), buf.end(), 0);
    for (int i = 0; i < kFrame && start + i < s.size(); ++i) {
      // Pre-emphasis uses the sample just before the frame, so a frame's first sample is treated
      // like the others; only the very start of the sound has no predecessor and takes 0.
      double prev = start + i > 0 ? s[start + i - 1] : 0;
      buf[i] = (s[start + i] - 0.97 * prev) * a.window[i];
    }
    fft(buf);
    for (int m = 0; m < kMels; ++m) {
      double sum = 0;
      // The input is real, so bins 0 to 128 hold the whole spectrum and the upper half merely
      // mirrors them. std::norm is the squared magnitude, that is, the power.
      for (int b = 0; b <= kFft / 2; ++b) sum += a.filters[m][b] * std::norm(buf[b]);
      mel[m] = std::log(sum + 1e-8);
    }
    std::vector<float> c(kCepstra);
    for (int k = 0; k < kCepstra; ++k) {
      double sum = 0;
      for (int m = 0; m < kMels; ++m) sum += a.dct[k][m] * mel[m];
      c[k] = static_cast<float>(sum);
    }
    f.frames.push_back(std::move(c));
  }
  if (f.frames.empty()) return f;
  std::vector<double> mean(kCepstra, 0);
  for (const auto& c : f.frames) {
    for (int k = 0; k < kCepstra; ++k) mean[k] += c[k];
  }
  for (auto& c : f.frames) {
    // What is constant over the word, such as a fixed filtering of the line, adds the same amount
    // to each frame's cepstra and so vanishes here.
    for (int k = 0; k < kCepstra; ++k) c[k] -= static_cast<float>(mean[k] / f.frames.size());
  }
  return f;
}

// The words of a sound, as ranges of frames.
std::vector<std::pair<size_t, size_t>> words_of(const std::vector<float>& s) {
  std::vector<double> e = frame_energies(s);
  std::vector<std::pair<size_t, size_t>> words;
  if (e.empty()) return words;
  std::vector<double> sorted = e;
  std::sort(sorted.begin(), sorted.end());
  double loudest = sorted.back();
  double quiet = sorted[sorted.size() / 10];
  // The higher limit wins. With the loudest frame at -15 dB and the quiet level at -70, it is
  // max(-50, -58) = -50; with a noisy background at -55 it is max(-50, -43) = -43. A sound whose
  // level hardly varies puts the limit above its loudest frame and yields no words.
  double threshold = std::max(loudest - kWordDb, quiet + kFloorRiseDb);
  for (size_t i = 0; i < e.size();) {
    if (e[i] < threshold) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < e.size() && e[j] >= threshold) ++j;
    // A gap of 5 frames is bridged, one of 6 starts a new word.
    if (!words.empty() && i - words.back().second < kJoinFrames) {
      words.back().second = j;
    } else {
      words.push_back({i, j});
    }
    i = j;
  }
  // A short piece is the end of a word cut by a stop ("six", "eight"): it joins the nearer word
  // when that is close enough.
  auto length = [](const std::pair<size_t, size_t>& w) { return w.second - w.first; };
  // k stays put after a merge: the erase moves the next word to k, or leaves the enlarged word
  // there to be measured again. Each pass either advances k or shortens the list, so the loop
  // ends.
  for (size_t k = 0; k < words.size();) {
    if (length(words[k]) >= kPieceFrames || words.size() == 1) {
      ++k;
      continue;
    }
    // SIZE_MAX stands for a missing neighbour and loses the comparison with a real gap.
    size_t before = k > 0 ? words[k].first - words[k - 1].second : SIZE_MAX;
    size_t after = k + 1 < words.size() ? words[k + 1].first - words[k].second : SIZE_MAX;
    if (std::min(before, after) >= kPieceJoinFrames) {
      ++k;
    } else if (before <= after) {
      words[k - 1].second = words[k].second;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      words[k + 1].first = words[k].first;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  std::vector<std::pair<size_t, size_t>> kept;
  for (auto [from, to] : words) {
    // Gaps that remain are at least 6 frames, so widening by 3 on each side can make neighbours
    // touch but not overlap.
    if (to - from < kShortestFrames) continue;
    kept.push_back(
        {from >= kWidenFrames ? from - kWidenFrames : 0, std::min(e.size(), to + kWidenFrames)});
  }
  return kept;
}

// Returns the average distance along the cheapest alignment of two words, lower being closer.
// Infinity means no comparison is possible: one is empty, or the lengths differ too much. 50
// frames against 100 is still compared, 50 against 101 is not.
double dtw(const Ear::Features& a, const Ear::Features& b) {
  const size_t n = a.frames.size(), m = b.frames.size();
  if (n == 0 || m == 0) return std::numeric_limits<double>::infinity();
  double ratio = double(std::max(n, m)) / double(std::min(n, m));
  if (ratio > kMaxLengthRatio) return std::numeric_limits<double>::infinity();
  auto d = [&](size_t i, size_t j) {
    double sum = 0;
    for (int k = 0; k < kCepstra; ++k) {
      double x = a.frames[i][k] - b.frames[j][k];
      sum += x * x;
    }
    return std::sqrt(sum);
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Two rows suffice, as a cell needs only its left, upper and diagonal neighbours. The single 0
  // at the corner forces a path to start at the first frame of both words.
  std::vector<double> prev(m + 1, inf), cur(m + 1, inf);
  prev[0] = 0;
  for (size_t i = 1; i <= n; ++i) {
    // After the first swap this row is the one holding the starting 0; left there, it would let a
    // path skip frames of `a` for free.
    cur[0] = inf;
    for (size_t j = 1; j <= m; ++j) {
      double cost = d(i - 1, j - 1);
      // A diagonal step advances both words and so costs double. Each complete path then has a
      // total weight of n + m, which makes the final division a fair average for words of
      // different lengths.
      cur[j] = std::min({prev[j] + cost, cur[j - 1] + cost, prev[j - 1] + 2 * cost});
    }
    std::swap(prev, cur);
  }
  return prev[m] / double(n + m);
}

std::vector<std::string> sox_encoding(EarFormat f) {
  switch (f) {
    case EarFormat::kLinear8: return {"-e", "unsigned-integer", "-b", "8"};
    case EarFormat::kLinear16: return {"-e", "signed-integer", "-b", "16"};
    case EarFormat::kMulaw: return {"-e", "u-law", "-b", "8"};
  }
  return {};
}

// make_references writes under this name and prepare reads under it, for example "3-165.wav".
std::string reference_name(char digit, int speed) {
  return std::string(1, digit) + "-" + std::to_string(speed) + ".wav";
}

// Makes the references in a directory of their own, then puts it in place in one rename; a
// process that loses the race to another uses the other's.
bool make_references(const std::string& directory, EarFormat format, const std::string& voice,
                     std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The marker is written last in the working directory, before the rename, so a directory that
  // has it holds the full set and can be reused at once.
  if (fs::exists(directory + "/complete", ec)) return true;
  fs::create_directories(fs::path(directory).parent_path(), ec);
  // The process number keeps processes that build at the same time apart; leftovers under the same
  // name are cleared first.
  std::string work = directory + ".making." + std::to_string(getpid());
  fs::remove_all(work, ec);
  if (!fs::create_directory(work, ec)) {
    error = "cannot create " + work + ": " + ec.message();
    return false;
  }
  for (int speed : kReferenceSpeeds) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      std::string said = work + "/said.wav";
      // -D turns off sox's dithering, which would add random noise to the references. The options
      // after the input name apply to the output file.
      std::vector<std::string> sox = {"sox", "-D", said, "-r", "8000", "-c", "1"};
      for (const std::string& e : sox_encoding(format)) sox.push_back(e);
      sox.push_back(work + "/" + reference_name(digit, speed));
      if (!run_program({"espeak-ng", "-v", voice, "-s", std::to_string(speed), "-w", said,
                        std::string(1, digit) + "."},
                       error) ||
          !run_program(sox, error)) {
        fs::remove_all(work, ec);
        return false;
      }
    }
  }
  fs::remove(work + "/said.wav", ec);
  std::ofstream(work + "/complete") << "espeak-ng and sox references\n";
  // Renaming onto a directory that already has files in it fails, which is how a lost race shows.
  // The check below then accepts the winner's directory, and reports an error only if there is
  // none.
  fs::rename(work, directory, ec);
  if (ec) fs::remove_all(work, ec);  // another process put its own in place first
  if (!fs::exists(directory + "/complete", ec)) {
    error = "cannot put the references in place at " + directory;
    return false;
  }
  return true;
}

}  // namespace

// Waits for the program to end, so its output files can be read on return. argv must hold at least
// the program's name.
bool run_program(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait; it is repeated so that the child is still reaped and its
  // status known.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = argv[0] + " failed (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

const char* ear_format_name(EarFormat format) {
  switch (format) {
    case EarFormat::kLinear8: return "linear8";
    case EarFormat::kLinear16: return "linear16";
    case EarFormat::kMulaw: return "ulaw";
  }
  return "?";
}

// Walks the chunks in file order, skipping unknown ones, and stops at the first "data". "fmt " has
// to come before it: without it channels is still 0 and the file is refused as not 8000 Hz mono.
bool read_wav(const std::string& bytes, Sound& sound, std::string& error) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    error = "not a WAV file";
    return false;
  }
  int tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    size_t size = le(bytes, at + 4, 4);
    size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      tag = static_cast<int>(le(bytes, body, 2));
      channels = static_cast<int>(le(bytes, body + 2, 2));
      rate = le(bytes, body + 4, 4);
      bits = static_cast<int>(le(bytes, body + 14, 2));
    } else if (id == "data") {
      if (channels != 1 || rate != kRate) {
        error = "not 8000 Hz mono";
        return false;
      }
      size = std::min(size, bytes.size() - body);
      sound.samples.clear();
      if (tag == 1 && bits == 8) {
        sound.format = EarFormat::kLinear8;
        for (size_t i = 0; i < size; ++i) {
          // Unsigned bytes have their zero at 128: 0 becomes -1, and 255 becomes about 0.992.
          sound.samples.push_back((static_cast<uint8_t>(bytes[body + i]) - 128) / 128.0f);
        }
      } else if (tag == 1 && bits == 16) {
        sound.format = EarFormat::kLinear16;
        // An odd last byte, half a sample, is ignored.
        for (size_t i = 0; i + 1 < size; i += 2) {
          // The cast restores the sign: 0xFFFF is -1, not 65535.
          sound.samples.push_back(static_cast<int16_t>(le(bytes, body + i, 2)) / 32768.0f);
        }
      } else if (tag == 7 && bits == 8) {
        sound.format = EarFormat::kMulaw;
        for (size_t i = 0; i < size; ++i) {
          sound.samples.push_back(mulaw_sample(static_cast<uint8_t>(bytes[body + i])));
        }
      } else {
        error = "format " + std::to_string(tag) + " at " + std::to_string(bits) +
                " bits is none of 8-bit or 16-bit linear or u-law";
        return false;
      }
      return true;
    }
    // RIFF chunks are padded to an even length, so a chunk of 5 bytes is followed by the next one
    // after 6.
    at = body + size + (size & 1);
  }
  error = "no data in the WAV file";
  return false;
}

bool read_wav_file(const std::string& path, Sound& sound, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  if (!read_wav(text.str(), sound, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Loads thirty references, ten digits at three speeds. Only a true result promises the full set,
// since loading can stop partway after the old references are cleared.
bool Ear::prepare(const std::string& cache_directory, EarFormat format, std::string& error,
                  const std::string& voice) {
  const std::string directory = cache_directory + "/" + voice + "-" + ear_format_name(format);
  if (!make_references(directory, format, voice, error)) return false;
  references_.clear();
  for (int speed : kReferenceSpeeds) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      Sound s;
      if (!read_wav_file(directory + "/" + reference_name(digit, speed), s, error)) return false;
      auto words = words_of(s.samples);
      if (words.empty()) {
        error = "the reference for " + std::string(1, digit) + " is silent";
        return false;
      }
      // The reference is its longest word (a click at either end is no part of it).
      auto longest = *std::max_element(words.begin(), words.end(), [](auto x, auto y) {
        return x.second - x.first < y.second - y.first;
      });
      references_.push_back(Reference{digit, features(s.samples, longest.first, longest.second)});
    }
  }
  return true;
}

std::vector<HeardWord> Ear::listen(const Sound& sound) const {
  std::vector<HeardWord> heard;
  for (auto [from, to] : words_of(sound.samples)) {
    Features f = features(sound.samples, from, to);
    // One best distance per digit, over its three speeds. Ranking single references would often
    // make the runner-up the same digit at another speed and shrink the margin for no reason.
    std::vector<double> best(10, std::numeric_limits<double>::infinity());
    for (const Reference& r : references_) {
      int d = r.digit - '0';
      best[d] = std::min(best[d], dtw(f, r.features));
    }
    // When no reference could be compared this picks digit 0, but the margin is then set to 0 and
    // the word stays '?'.
    int first = static_cast<int>(std::min_element(best.begin(), best.end()) - best.begin());
    double second = std::numeric_limits<double>::infinity();
    for (int d = 0; d < 10; ++d) {
      if (d != first) second = std::min(second, best[d]);
    }
    HeardWord w;
    // From frames to samples: frames 10 to 50 become samples 800 to 4200, cut off at the end of
    // the sound.
    w.start = from * kHop;
    w.end = std::min(sound.samples.size(), to * kHop + kFrame);
    w.distance = best[first];
    // Best 6 and second 20 give 0.7, a digit; best 11 and second 16 give 0.31, which stays '?'
    // although the distance alone would pass. If only one digit was comparable, nothing competes
    // with it and the margin is 1.
    w.margin = std::isinf(best[first]) ? 0
               : std::isinf(second)    ? 1
                                       : (second - best[first]) / second;
    if (w.margin >= kMinMargin && w.distance <= kMaxDistance)
      w.digit = static_cast<char>('0' + first);
    heard.push_back(w);
  }
  return heard;
}

std::string Ear::digits(const std::vector<HeardWord>& words) {
  std::string s;
  for (const HeardWord& w : words) s += w.digit;
  return s;
}

// Words heard as '?' are left out, so a good result here does not mean that each word was
// recognised.
double Ear::worst_margin(const std::vector<HeardWord>& words) {
  double worst = 1;
  for (const HeardWord& w : words) {
    if (w.digit != '?') worst = std::min(worst, w.margin);
  }
  return worst;
}

}  // namespace tarvance::testing
