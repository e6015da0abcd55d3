// Implementation details: espeak-ng is set up once per process, in synchronous mode, so that
// espeak_ng_Synthesize hands every block of 22050 Hz samples to the callback before it returns;
// the library keeps one global state, so a mutex serves one call at a time. The samples are
// low-passed and decimated in one polyphase FIR: a Kaiser-windowed sinc designed at the common
// rate 22050 x 160 and cut at 3650 Hz (the telephone band ends at 3400 Hz; 8000 Hz folds at
// 4000 Hz), 128 taps per phase, about 70 dB down from 4000 Hz on. Each output sample reads
// one of the 160 phases, 128 multiplies. The filter's delay is taken out so that the output
// keeps the input's timing.

#include "host/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tarvance {

namespace {

constexpr int kUp = 160;    // 8000 / gcd
constexpr int kDown = 441;  // 22050 / gcd
constexpr int kTaps = 128;  // a phase's taps, at the input rate
constexpr double kCutoffHz = 3650;
constexpr double kKaiserBeta = 6.76;  // about 70 dB of stopband

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// The filter's 160 phases, each of kTaps coefficients scaled so that each phase passes DC at
// unit gain once the zeros of the upsampling are counted.
struct Polyphase {
  std::vector<std::array<float, kTaps>> phase = std::vector<std::array<float, kTaps>>(kUp);
  Polyphase() {
    const int length = kTaps * kUp;
    const double centre = length / 2.0;
    const double fc = kCutoffHz / (double(kSynthesisRate) * kUp);  // cycles per sample
    std::vector<double> h(length);
    double sum = 0;
    for (int j = 0; j < length; ++j) {
      double t = j - centre;
      double sinc = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
      double r = t / centre;
      double window =
          bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(kKaiserBeta);
      h[j] = sinc * window;
      sum += h[j];
    }
    for (int j = 0; j < length; ++j) {
      phase[j % kUp][j / kUp] = static_cast<float>(h[j] / sum * kUp);
    }
  }
};

const Polyphase& polyphase() {
  static const Polyphase p;
  return p;
}

int16_t clip16(double v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

uint8_t mulaw(int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int x = sample;
  int sign = 0;
  if (x < 0) {
    sign = 0x80;
    x = -x;
  }
  x = std::min(x, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; (x & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (x >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// espeak-ng's state, set up on first use.
std::mutex speech_mutex;
bool espeak_ready = false;
std::string espeak_voice;  // the voice in force

int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav == nullptr || count <= 0) return 0;
  // The first event carries the call's user data: the vector being filled.
  auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
  out->insert(out->end(), wav, wav + count);
  return 0;
}

std::string status_text(espeak_ng_STATUS status) {
  char text[256] = {};
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

bool start_espeak(std::string& error) {
  if (espeak_ready) return true;
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  espeak_ng_ClearErrorContext(&context);
  if (status != ENS_OK) {
    error = "espeak-ng cannot start: " + status_text(status);
    return false;
  }
  status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  if (status != ENS_OK) {
    error = "espeak-ng cannot start: " + status_text(status);
    return false;
  }
  if (espeak_ng_GetSampleRate() != kSynthesisRate) {
    error = "espeak-ng speaks at " + std::to_string(espeak_ng_GetSampleRate()) +
            " samples a second, not " + std::to_string(kSynthesisRate);
    return false;
  }
  espeak_SetSynthCallback(collect);
  espeak_ready = true;
  return true;
}

}  // namespace

int sample_bytes(SampleFormat format) { return format == SampleFormat::kLinear16 ? 2 : 1; }

const char* format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::kLinear8: return "8-bit linear";
    case SampleFormat::kLinear16: return "16-bit linear";
    case SampleFormat::kMulaw: return "u-law";
  }
  return "?";
}

std::vector<int16_t> resample_to_telephone(std::span<const int16_t> input) {
  const Polyphase& p = polyphase();
  const int64_t n_in = static_cast<int64_t>(input.size());
  const int64_t n_out = (n_in * kUp + kDown - 1) / kDown;
  const int64_t delay = int64_t{kTaps} * kUp / 2;  // the filter's centre, at the common rate
  std::vector<int16_t> out(static_cast<size_t>(n_out));
  for (int64_t m = 0; m < n_out; ++m) {
    int64_t q = m * kDown + delay;
    int64_t n = q / kUp;
    const std::array<float, kTaps>& c = p.phase[q % kUp];
    double acc = 0;
    int64_t k_first = std::max<int64_t>(0, n - (n_in - 1));
    int64_t k_last = std::min<int64_t>(kTaps - 1, n);
    for (int64_t k = k_first; k <= k_last; ++k) acc += c[k] * input[n - k];
    out[m] = clip16(acc);
  }
  return out;
}

std::string encode_samples(std::span<const int16_t> samples, SampleFormat format) {
  std::string out;
  out.reserve(samples.size() * sample_bytes(format));
  for (int16_t s : samples) {
    switch (format) {
      case SampleFormat::kLinear8:
        out += static_cast<char>(std::clamp((s + 32768 + 128) >> 8, 0, 255));
        break;
      case SampleFormat::kLinear16:
        out += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
        out += static_cast<char>(static_cast<uint16_t>(s) >> 8);
        break;
      case SampleFormat::kMulaw: out += static_cast<char>(mulaw(s)); break;
    }
  }
  return out;
}

std::string silence(SampleFormat format, int ms) {
  std::vector<int16_t> zeros(static_cast<size_t>(std::max(0, ms)) * kTelephoneRate / 1000);
  return encode_samples(zeros, format);
}

std::string spoken_digits(std::string_view code) {
  std::string text;
  for (char c : code) {
    if (c < '0' || c > '9') continue;
    if (!text.empty()) text += ' ';
    text += c;
    text += '.';
  }
  return text;
}

bool speak(const SpeechSettings& settings, std::string_view text, SampleFormat format,
           std::string& audio, std::string& error) {
  if (settings.words_per_minute < espeakRATE_MINIMUM ||
      settings.words_per_minute > espeakRATE_MAXIMUM) {
    error = "the speed " + std::to_string(settings.words_per_minute) +
            " words a minute is outside espeak-ng's " + std::to_string(espeakRATE_MINIMUM) +
            " to " + std::to_string(espeakRATE_MAXIMUM);
    return false;
  }
  std::vector<int16_t> samples;
  {
    std::lock_guard<std::mutex> lock(speech_mutex);
    if (!start_espeak(error)) return false;
    if (settings.voice != espeak_voice) {
      espeak_ng_STATUS status = espeak_ng_SetVoiceByName(settings.voice.c_str());
      if (status != ENS_OK) {
        espeak_voice.clear();
        error = "espeak-ng has no voice \"" + settings.voice + "\": " + status_text(status);
        return false;
      }
      espeak_voice = settings.voice;
    }
    espeak_ng_STATUS status = espeak_ng_SetParameter(espeakRATE, settings.words_per_minute, 0);
    if (status == ENS_OK) {
      std::string z(text);  // espeak-ng reads up to the terminating NUL
      status = espeak_ng_Synthesize(z.c_str(), z.size() + 1, 0, POS_CHARACTER, 0,
                                    espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, &samples);
    }
    if (status != ENS_OK) {
      error = "espeak-ng could not say the text: " + status_text(status);
      return false;
    }
  }
  audio = encode_samples(resample_to_telephone(samples), format);
  return true;
}

}  // namespace tarvance
