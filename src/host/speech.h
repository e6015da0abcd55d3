#pragma once
// Speech for a spoken code: espeak-ng's synthesiser, made at 8000 samples a second in a voice
// modem's audio format, ready to be played down a telephone line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance {

/// The audio formats of a voice modem that the door can make, all at 8000 samples a second.
enum class SampleFormat {
  kLinear8,   // unsigned 8-bit PCM, silence 0x80
  kLinear16,  // signed 16-bit PCM, little-endian
  kMulaw,     // G.711 µ-law, silence 0xFF
};
/// Bytes one sample takes: 2 for 16-bit linear, 1 for the others.
int sample_bytes(SampleFormat format);
/// "8-bit linear", "16-bit linear" or "u-law".
const char* format_name(SampleFormat format);

inline constexpr int kTelephoneRate = 8000;  // samples a second on the line

struct SpeechSettings {
  std::string voice = "en";    // an espeak-ng voice or language name
  int words_per_minute = 150;  // espeak-ng's speed, 80 to 450
};

/// Says `text` (UTF-8) with espeak-ng and gives the audio at 8000 samples a second in `format`
/// in `audio`. Gives false with the reason in `error` (espeak-ng's data or the voice missing, a
/// speed out of range, a failed synthesis); `audio` is written only on success. Safe to call
/// from any thread; calls are served one at a time.
bool speak(const SpeechSettings& settings, std::string_view text, SampleFormat format,
           std::string& audio, std::string& error);

/// The digits of `code` as a text espeak-ng says one digit at a time with a pause after each
/// ("471" gives "4. 7. 1."); anything but a digit is left out.
std::string spoken_digits(std::string_view code);

/// Silence of `ms` milliseconds in `format`, to put between pieces of speech.
std::string silence(SampleFormat format, int ms);

// The steps of speak(), for tests.

/// espeak-ng's rate, from which resample_to_telephone() converts.
inline constexpr int kSynthesisRate = 22050;
/// Low-passes 22050 Hz audio below the telephone band's top and resamples it to 8000 Hz
/// (160/441, polyphase windowed sinc), keeping its timing: sample n of the output is at time
/// n/8000 of the input.
std::vector<int16_t> resample_to_telephone(std::span<const int16_t> input);
/// The samples in `format`'s bytes.
std::string encode_samples(std::span<const int16_t> samples, SampleFormat format);

}  // namespace tarvance
