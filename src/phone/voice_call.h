#pragma once
// One voice modem session of the door: a V.253 voice modem on a line of its own, put in the
// voice class, its audio format chosen, and calls placed on it that speak a one-time code.
// A call dials the number, plays a prompt ("Press 1 to hear your code") again and again until
// the callee presses 1, for a bounded time, and only then plays the words that hold the code;
// a voice modem cannot tell a person from an answering machine, and nothing of the code may
// be left on one. Every wait is bounded; every step goes to the session's step sink, and none
// names anything of the audio.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/speech.h"
#include "phone/voice_formats.h"
#include "phone/voice_stream.h"

namespace tarvance {

class EventLoop;
class SerialLine;

/// How the door keeps the modem's transmit buffer fed without overfilling it. Whatever the
/// line, the door sends the audio at its own rate (8000 samples a second) a little ahead of
/// what the line has played, and holds while the modem sent XOFF; these say what more holds it.
enum class AudioPacing {
  kCts,      // the modem's CTS (AT+IFC=2,2): a serial device with modem lines, RFC 2217
  kXonXoff,  // XON and XOFF (AT+IFC=2,1): a line without CTS, such as a pty
  kOwnPace,  // nothing but the door's own pace: ip232, whose protocol carries no CTS
};

/// The pacing for the line `name` (a device path, rfc2217:// or ip232://) as it was opened.
AudioPacing pacing_for(const std::string& name, const SerialLine& line);
const char* pacing_name(AudioPacing pacing);

/// The bounds of the session's waits.
struct VoiceCallTimes {
  int64_t command_ms = 5000;  // for the answer to a command
  int64_t dial_ms = 90000;    // from the dial to its result
  int64_t key_ms = 30000;     // the prompt plays this long at most, waiting for the 1
  int64_t drain_ms = 5000;    // for OK after the modem has had time to play out its buffer
};

/// How one call went.
enum class CallOutcome {
  kCodeSpoken,  // the callee pressed 1 and stayed until the code had been said once, whole
  kBusy,        // BUSY, or a busy tone before the 1
  kNoAnswer,    // NO ANSWER, NO CARRIER, NO DIAL TONE, no result in time, silence on the line
  kNoKey,       // the prompt played its whole time and no 1 came
  kHungUp,      // the callee hung up before the code had been said once, whole
  kModemFault,  // the modem refused a command or stopped answering: no more calls on it
  /// The words were all sent after the 1, but the modem never said it had played them (it
  /// stopped answering): the callee may have heard the code. No more calls on it.
  kUnconfirmed,
};
/// "the code was spoken", "busy", "no answer", "no 1 was pressed", ...
const char* outcome_name(CallOutcome outcome);

class VoiceModemSession {
 public:
  struct Hooks {
    /// Each step of the session, one line for the log and the sysop ("AT+FCLASS=8: OK",
    /// "dialling 555-0123", "the callee pressed 1 after 4.2 s").
    std::function<void(const std::string&)> step;
    /// Called at least every 50 ms of every wait, where the program watches its caller and
    /// its keyboard. It may end the program; the session's destructor then hangs up.
    std::function<void()> each_wait;
  };

  /// A session on `line`, which runs at `speed` bits a second and stays the session's while
  /// it lasts (its listener is the session's).
  VoiceModemSession(EventLoop& loop, SerialLine& line, AudioPacing pacing, uint32_t speed,
                    Hooks hooks, VoiceCallTimes times = {});
  /// A call still up is hung up at once: the audio is taken back and DTR dropped.
  ~VoiceModemSession();
  VoiceModemSession(const VoiceModemSession&) = delete;
  VoiceModemSession& operator=(const VoiceModemSession&) = delete;

  /// Wakes the modem (AT, ATE0), puts it in the voice class (AT+FCLASS=8), reads the formats
  /// it offers (AT+VSM=?), chooses the first the door can make at 8000 samples a second that
  /// the line's speed carries (AT+VSM=<n>,8000) and sets its flow control (AT+IFC). False with
  /// the reason in `error` (no answer, no voice class, no format that fits); the formats read
  /// are in offered() either way.
  bool start(std::string& error);
  /// Whether the modem said OK to AT, and to AT+FCLASS=8, in start().
  bool answered() const { return answered_; }
  bool voice_class() const { return voice_class_; }
  /// The formats the modem listed, once start() has read them.
  const std::vector<OfferedFormat>& offered() const { return offered_; }
  /// The format the calls play, once start() has succeeded: `prompt` and `words` are in it.
  SampleFormat format() const { return format_; }

  /// One call: AT+VLS=1, ATDT<number>, the prompt after VCON until the callee presses 1 (for
  /// VoiceCallTimes::key_ms at most), then `words`, and the hang-up (ATH). `prompt` is played
  /// over and over, its pause included; `words` once, and the code counts as said once
  /// `heard_at` bytes of it have played. `number` holds dial characters only (the caller
  /// checks it).
  CallOutcome call(const std::string& number, std::string_view prompt, std::string_view words,
                   size_t heard_at);

  /// Back to the data class (AT+FCLASS=0), as the modem is found; false when it does not say
  /// OK.
  bool finish();

  /// Waits `ms` as every wait of the session waits (each_wait called).
  void pause(int64_t ms);

  /// The last answer to a command that failed, for the sysop ("AT+FCLASS=8: ERROR").
  const std::string& last_failure() const { return last_failure_; }

 private:
  struct Reply {
    std::string result;  // the final line: OK, ERROR, CONNECT, VCON, BUSY ...; empty: none came
    std::vector<std::string> info;
  };
  // The audio going to the modem in one AT+VTX.
  struct Playing {
    std::string_view audio;
    bool repeat = false;
    size_t pos = 0;    // next byte of `audio`
    int64_t sent = 0;  // audio bytes sent in this AT+VTX
    int64_t anchor_us = 0;
    int64_t anchor_bytes = 0;  // what had played at anchor_us, by the door's reckoning
  };

  void on_input();
  bool wait(const std::function<bool()>& done, int64_t deadline_us);
  Reply command(const std::string& text, int64_t timeout_ms);
  // Waits for the final line of an answer to `text`, its echo passed over.
  Reply reply_to(const std::string& text, int64_t timeout_ms);
  bool command_ok(const std::string& text);
  void log(const std::string& text);
  std::optional<VoiceInput> next_signal();

  bool enter_class(std::string& error);
  bool set_format_and_flow(std::string& error);
  // Each gives the call's outcome where the call ends in it, and nothing where it goes on.
  std::optional<CallOutcome> dial(const std::string& number);
  std::optional<CallOutcome> prompt_until_key(std::string_view prompt);
  CallOutcome say_words(std::string_view words, size_t heard_at);
  bool start_playing(std::string_view audio, bool repeat, CallOutcome& outcome);
  void feed();
  int64_t played_estimate() const;
  bool stop_playing();
  void hang_up();
  std::string seconds_since(int64_t since_us) const;

  EventLoop& loop_;
  SerialLine& line_;
  AudioPacing pacing_;
  uint32_t speed_;
  Hooks hooks_;
  VoiceCallTimes times_;

  VoiceInputReader reader_;
  std::deque<std::string> lines_;
  std::deque<VoiceInput> signals_;  // DLE events and keys, in order
  bool xoff_ = false;

  std::vector<OfferedFormat> offered_;
  SampleFormat format_ = SampleFormat::kLinear8;
  std::string vsm_command_;  // AT+VSM=<n>,8000 for the format chosen
  bool voice_lost_ = false;  // DTR was dropped: the modem left the voice class
  std::optional<Playing> playing_;
  bool call_up_ = false;
  int64_t call_start_us_ = 0;
  std::string last_failure_;
  bool gone_told_ = false;
  bool answered_ = false;
  bool voice_class_ = false;
};

}  // namespace tarvance
