#pragma once
// A one-time code spoken to the caller's phone by the BBS's own voice modem: the modem's line
// taken (its UUCP lock, waiting in line for another node's call) and opened, the modem put in
// the voice class, the speech made once in the modem's format, and up to three calls placed
// to speak the code, as the callback has three attempts. Busy and no answer (no 1 pressed
// among it) are counted as the callback counts them. Nothing here sees the limits or the
// caller; it speaks, and says how that went.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/speech.h"
#include "host/uucp_lock.h"
#include "phone/voice_call.h"

namespace tarvance {

class EventLoop;
class SerialLine;

/// How many calls one code gets.
inline constexpr int kMaxVoiceCalls = 3;
/// Between two calls, as the callback waits more than 10 whole seconds before it redials.
inline constexpr int64_t kVoiceRedialWaitMs = 11000;
/// How long a node waits in line for another node's call on the voice modem (its UUCP lock):
/// a call the callee answers takes under a minute, three that are not answered up to five.
inline constexpr int64_t kVoiceLockWaitMs = 180000;
/// The voice modem's line speed unless the settings give one.
inline constexpr uint32_t kVoiceLineSpeed = 115200;

/// The voice way's settings.
struct VoiceSettings {
  std::string line;  // a device, rfc2217://HOST:PORT or ip232://HOST:PORT; empty: no voice way
  uint32_t line_speed = kVoiceLineSpeed;
  SpeechSettings speech;
  std::string lock_directory = kUucpLockDirectory;
};

/// The texts a call says, the sysop's (VoicePrompt and VoiceWords in the code texts,
/// phone/voice_way.h), as UTF-8. In `words`, %c marks each place the code is said (digit by
/// digit); words without %c are followed by the code twice.
struct VoiceTexts {
  std::string prompt;  // "This is Tarvance BBS. Press 1 to hear your code."
  std::string words;   // "Your code is %c. Once more: %c. Goodbye."
};

/// What the calls play for one code, made once.
struct CallAudio {
  std::string prompt;   // the prompt and the pause after it
  std::string words;    // the words with the code in them
  size_t heard_at = 0;  // where in `words` the code has been said once, whole
  CallAudio() = default;
  /// The code's audio is wiped.
  ~CallAudio();
  CallAudio(const CallAudio&) = delete;
  CallAudio& operator=(const CallAudio&) = delete;
};

/// Makes the calls' audio in `format` from `texts` (each piece of the words said by itself,
/// the code as its digits one by one). False with the reason in `error` (speech failed).
bool make_call_audio(const SpeechSettings& speech, SampleFormat format, const VoiceTexts& texts,
                     std::string_view code, CallAudio& audio, std::string& error);

/// How a spoken code went.
struct SpokenCodeReport {
  bool spoken = false;  // the callee pressed 1 and heard the code
  /// The callee pressed 1 and the words went to the modem, which then said nothing more: the
  /// code may have been heard.
  bool unconfirmed = false;
  int calls = 0;  // the calls placed
  /// For the sysop and the log, never the code: "busy, no answer, no 1 was pressed", "the
  /// modem has no voice class: AT+FCLASS=8: ERROR".
  std::string detail;
  /// How long the door took to make the speech, in milliseconds of its CPU time.
  double speech_cpu_ms = 0;
};

/// Where each step is told (the sysop's screen, the log); never with the code.
using VoiceStepNote = std::function<void(const std::string& step)>;

/// Speaks `code` to `number` (dial characters only: the caller checks it) on a modem already
/// opened as `line` (whose name was `line_name`): the session, the speech and up to
/// kMaxVoiceCalls calls, kVoiceRedialWaitMs apart.
SpokenCodeReport speak_code_over(EventLoop& loop, SerialLine& line, const std::string& line_name,
                                 const VoiceSettings& settings, const VoiceTexts& texts,
                                 const std::string& number, std::string_view code,
                                 const VoiceStepNote& note,
                                 const std::function<void()>& each_wait = {},
                                 const VoiceCallTimes& times = {});

/// Opens a voice modem's line by its name; null with the reason in `error`.
using VoiceLineOpener = std::function<std::unique_ptr<SerialLine>(
    EventLoop& loop, const std::string& name, std::string& error)>;
/// Opens `name` as a port's line is opened, a device for the door alone (TIOCEXCL).
std::unique_ptr<SerialLine> open_voice_line(EventLoop& loop, const std::string& name,
                                            std::string& error);

/// Takes the voice modem's UUCP lock in settings.lock_directory (waiting in line up to
/// kVoiceLockWaitMs), opens settings.line with `open`, speaks the code (speak_code_over),
/// closes the line and unlocks.
SpokenCodeReport speak_code_by_modem(EventLoop& loop, const VoiceSettings& settings,
                                     const VoiceTexts& texts, const std::string& number,
                                     std::string_view code, const VoiceStepNote& note,
                                     const std::function<void()>& each_wait = {},
                                     const VoiceLineOpener& open = open_voice_line);

/// What the voice modem says of itself, without a call: for the installation check.
struct VoiceModemProbe {
  bool opened = false;                 // its lock was free and its line opened
  bool answered = false;               // it said OK to AT
  bool voice = false;                  // it said OK to AT+FCLASS=8
  std::vector<OfferedFormat> formats;  // as AT+VSM=? listed them
  std::optional<SampleFormat> chosen;  // the format a call would play
  std::string problem;  // for the sysop, when it is of no use for calls; empty when it is
  std::vector<std::string> steps;  // each command and its answer
};
/// How long the check waits for another node's call to end before it gives up on the modem.
inline constexpr int64_t kVoiceProbeLockWaitMs = 3000;

/// Takes the voice modem's lock (waiting kVoiceProbeLockWaitMs at most), opens its line and
/// asks it what start() asks (AT, AT+FCLASS=8, AT+VSM=?), then AT+FCLASS=0; it never dials.
VoiceModemProbe probe_voice_modem(EventLoop& loop, const VoiceSettings& settings,
                                  const VoiceLineOpener& open = open_voice_line);

}  // namespace tarvance
