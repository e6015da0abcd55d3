#pragma once
// A voice modem (ITU-T V.253) and the telephone line behind it, running on the event loop's
// clock: the modem the door dials a callee's phone with to speak a code. On its DTE side it
// reads AT commands and, while it plays, DLE-shielded audio; it answers with verbal results
// and DLE events (touch tones, busy tone, silence, underrun). Behind it each dialled number is
// scripted: busy, no answer, no dial tone, or answered after some ringbacks by a callee who
// presses keys and may hang up. Every call's played audio is kept, with the time each piece
// arrived from the DTE and the time it went down the line, so a test can listen to it and
// check when it came.
//
// Flow control is a real modem's: the audio waits in a transmit buffer (1024 bytes) that the
// line empties at 8000 samples a second; the modem holds CTS low (or sends XOFF, with +IFC=?,1)
// from 768 bytes until the buffer has drained to 256 (+VBT sets both marks), and reports
// DLE u when the buffer runs dry before the DTE has ended the audio with DLE ETX.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serial_line.h"
#include "host/speech.h"
#include "sim/at_command_line.h"
#include "sim/line_transcript.h"
#include "sim/modem_line.h"

namespace tarvance {

class EventLoop;

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

/// What a dialled number does.
struct VoiceCallee {
  enum class Kind {
    kAnswers,     // a person answers after `ringbacks` ringbacks; VCON once the ringing is gone
    kBusy,        // BUSY after `busy_after_ms`
    kNoAnswer,    // rings until the modem gives up (S7): NO ANSWER
    kNoDialTone,  // NO DIAL TONE
    kBusyTone,    // no ringback is heard, VCON (+VRN), then a busy tone: DLE b
    kSilence,     // VCON after the ringbacks, then nothing on the line: DLE s (+VSD)
    kQuiet,       // VCON after the ringbacks, a voice for a moment, then quiet: DLE q (+VSD)
  };
  /// How a callee who answered leaves.
  enum class Leaves {
    kStays,      // stays on line until the modem hangs up
    kBusyTone,   // hangs up; the exchange's busy tone follows: DLE b
    kLoopBreak,  // hangs up; the line current breaks: DLE l
    kSilence,    // hangs up; the line goes silent: DLE s after the +VSD interval
  };
  /// Keys pressed `after_ms` after the callee could first hear the door (the later of the
  /// callee picking up and VCON), one tone of 200 ms each, 100 ms apart.
  struct Press {
    std::string keys;  // 0-9, *, #, A-D
    int64_t after_ms = 0;
  };

  Kind kind = Kind::kNoAnswer;
  int ringbacks = 1;
  int64_t busy_after_ms = 4000;
  std::vector<Press> presses;
  Leaves leaves = Leaves::kStays;
  int64_t leaves_after_ms = 0;  // counted as the presses are

  static VoiceCallee answers(int ringbacks = 1) {
    VoiceCallee c;
    c.kind = Kind::kAnswers;
    c.ringbacks = ringbacks;
    return c;
  }
  VoiceCallee& presses_after(std::string keys, int64_t after_ms) {
    presses.push_back(Press{std::move(keys), after_ms});
    return *this;
  }
  VoiceCallee& hangs_up_after(int64_t after_ms, Leaves how) {
    leaves = how;
    leaves_after_ms = after_ms;
    return *this;
  }
  static VoiceCallee of(Kind kind) {
    VoiceCallee c;
    c.kind = kind;
    return c;
  }
};

/// How AT+VSM=? lists the formats.
enum class VsmStyle {
  kV253,    // V.253's codes and fields: 1,"UNSIGNED PCM",8,0,(8000),(0),(0)
  kVendor,  // a chipset vendor's own codes from 128: 128,"8-BIT LINEAR",(8000)
};
/// How a touch tone is reported.
enum class DtmfStyle {
  kFramed,  // DLE / at the tone's start, DLE <key> every 70 ms while it lasts, DLE ~ at its end
  kPlain,   // DLE <key> once
};

struct VoiceModemOptions {
  /// False: a data modem without voice (AT+FCLASS=8 is ERROR).
  bool voice = true;
  VsmStyle vsm_style = VsmStyle::kV253;
  /// The formats offered, in the order AT+VSM=? lists them; the first is in force at the start.
  std::vector<SampleFormat> formats{SampleFormat::kLinear8, SampleFormat::kMulaw,
                                    SampleFormat::kLinear16};
  DtmfStyle dtmf_style = DtmfStyle::kFramed;
  /// A RINGING line for each ringback while dialling (some modems, with X4).
  bool ringing_results = false;
  /// The transmit buffer, in bytes; the flow-control marks are at 3/4 and 1/4 of it.
  size_t buffer_bytes = 1024;
  uint32_t dte_speed = 115200;
  bool echo = true;  // E1
};

class VoiceModem {
 public:
  enum class State {
    kCommand,   // on hook, reading AT commands
    kDialling,  // ATD given, waiting for the call's result
    kCallUp,    // off hook after VCON, voice command mode
    kPlaying,   // AT+VTX: audio from the DTE goes down the line
    kDraining,  // DLE ETX seen: the buffer plays out, then OK
  };

  /// A stretch of played audio that arrived from the DTE at one moment.
  struct Burst {
    size_t offset;  // into the recording's audio
    size_t bytes;
    int64_t arrived_us;  // when the DTE sent it
    int64_t played_us;   // when its first sample went down the line
  };
  /// The audio the callee heard in one format: what the DTE sent, DLE shielding undone, played
  /// while the callee was on line (never the audio played before the callee picked up or after
  /// the callee hung up).
  struct Recording {
    SampleFormat format;
    std::string audio;
    std::vector<Burst> bursts;
  };
  struct KeyPress {
    char key;
    int64_t at_us;  // the tone's start
  };
  struct Call {
    std::string number;  // as dialled, without the T or P
    int64_t dialled_us = 0;
    std::string result;         // VCON, BUSY, NO ANSWER, NO DIAL TONE, NO CARRIER (aborted)
    int64_t vcon_us = -1;       // when VCON was reported
    int64_t picked_up_us = -1;  // when the callee picked up (or the line was answered)
    int64_t gone_us = -1;       // when the callee hung up
    int64_t ended_us = -1;      // when the modem went on hook; -1 while the call lasts
    std::vector<KeyPress> keys;
    std::vector<Recording> recordings;  // one for each format played in the call
    size_t unheard_bytes = 0;           // played while no one was on line
    size_t lost_bytes = 0;              // thrown away: the buffer was full (flow control ignored)
    int underruns = 0;                  // DLE u reported
  };

  explicit VoiceModem(EventLoop& loop, VoiceModemOptions options = {});
  ~VoiceModem();
  VoiceModem(const VoiceModem&) = delete;
  VoiceModem& operator=(const VoiceModem&) = delete;

  // --- The DTE side: what the serial port connected to the modem does.
  void dte_byte(uint8_t byte);
  void set_dtr(bool on);
  void set_rts(bool on);
  void set_dte_speed(uint32_t bits_per_second) { dte_speed_ = bits_per_second; }
  /// The character format does not change how a voice modem takes audio (8 data bits, no
  /// parity, as every voice modem runs).
  void set_dte_format(const LineFormat&) {}
  ModemLines lines() const;
  /// Takes the next byte the modem has for the DTE.
  bool read_byte(uint8_t& byte);
  /// Called (inside a wait, never inside the calls above) when bytes are ready for the DTE or
  /// the lines have changed.
  void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }

  // --- The telephone line, scripted.
  /// The next dial reaches this callee; dials beyond the queued ones go to on_dial_number's,
  /// or ring unanswered.
  void on_dial(VoiceCallee callee) { queued_.push_back(std::move(callee)); }
  void on_dial_number(std::function<VoiceCallee(const std::string& number)> callee_for) {
    callee_for_ = std::move(callee_for);
  }

  // --- What happened.
  /// Told each call's index once it has ended (the modem is on hook again).
  void set_on_call_ended(std::function<void(size_t call)> ended) { on_ended_ = std::move(ended); }
  /// Told what the modem did of note, one line each: a command refused and why, a key
  /// pressed, the callee gone, audio lost. The same lines are kept in notes().
  void set_note_sink(std::function<void(const std::string&)> sink) { note_sink_ = std::move(sink); }
  const std::vector<std::string>& notes() const { return notes_; }
  /// The bytes each way (commands, results, DLE codes and events; audio goes to the call's
  /// recording instead) and every line change.
  const LineTranscript& transcript() const { return transcript_; }
  void set_transcript_sink(std::function<void(const LineEvent&)> sink) {
    transcript_.set_sink(std::move(sink));
  }
  const std::vector<Call>& calls() const { return calls_; }
  State state() const { return state_; }
  /// The voice class is in force (+FCLASS=8).
  bool voice_mode() const { return fclass_ == 8; }
  SampleFormat format() const { return format_; }
  /// Audio waiting in the transmit buffer.
  size_t buffered() const { return buffer_.size(); }

 private:
  struct Piece {
    int64_t arrived_us;
    size_t bytes;
  };

  void reset();
  void command_byte(uint8_t byte);
  void execute(const std::string& line);
  bool basic(const std::string& line, size_t& i);
  bool extended(const std::string& name, const std::string& args);
  bool refuse(const std::string& command, const std::string& why);
  void dial(const std::string& dial_string);
  void answered(const VoiceCallee& callee, int64_t picked_up_us);
  void callee_event(int64_t at_us, std::function<void()> action);
  void press(char key, int64_t at_us);
  void callee_leaves(VoiceCallee::Leaves how);
  void line_event(char code);
  void hang_up();
  void start_playing();
  void playing_byte(uint8_t byte);
  void dle_code(uint8_t code);
  void audio_byte(uint8_t byte);
  void play_tick();
  void next_tick(int64_t now);
  void play_out(size_t bytes);
  void check_flow();
  void inactivity_restart();

  void result(const std::string& text);
  void info_line(const std::string& text);
  void dle_event(char code);
  void put(std::string_view bytes);
  void note(const std::string& text);
  void check_lines();
  void notify_soon();
  uint64_t timer(int64_t at_us, std::function<void()> action);
  void cancel(uint64_t& timer);

  EventLoop& loop_;
  VoiceModemOptions options_;
  std::function<void()> listener_;
  LineTranscript transcript_;
  std::vector<std::string> notes_;
  std::function<void(const std::string&)> note_sink_;
  std::function<void(size_t)> on_ended_;

  // Settings in force.
  bool echo_ = true;
  int fclass_ = 0;
  SampleFormat format_ = SampleFormat::kLinear8;
  int vls_ = 0;
  int vra_ = 50, vrn_ = 10;           // ringback gone (0.1 s), ringback never came (s)
  int vsd_sds_ = 128, vsd_sdi_ = 50;  // silence sensitivity, silence interval (0.1 s)
  int vit_ = 0;                       // inactivity timer (s), 0 off
  int vnh_ = 0;
  int ifc_dte_ = 2, ifc_dce_ = 2;  // flow control by DTE, by DCE: 0 none, 1 XON/XOFF, 2 RTS/CTS
  int vgt_ = 128, vgr_ = 128;
  int vcid_ = 0;
  size_t mark_low_, mark_high_;
  int s7_ = 60;

  // Lines and output.
  bool dtr_ = true, rts_ = true;
  bool flow_held_ = false;  // CTS low (or XOFF sent)
  ModemLines last_lines_;
  uint32_t dte_speed_;
  std::deque<uint8_t> out_;
  uint64_t notify_timer_ = 0;

  AtCommandLine command_line_;

  // The call.
  State state_ = State::kCommand;
  std::deque<VoiceCallee> queued_;
  std::function<VoiceCallee(const std::string&)> callee_for_;
  std::vector<Call> calls_;
  bool callee_on_ = false;
  uint64_t dial_timer_ = 0;
  std::vector<uint64_t> callee_timers_;
  uint64_t inactivity_timer_ = 0;

  // Playing.
  bool dle_ = false;  // a DLE came last
  std::deque<uint8_t> buffer_;
  std::deque<Piece> pieces_;         // the buffer's bytes by arrival
  bool fed_ = false;                 // audio has come since AT+VTX
  bool dry_ = false;                 // DLE u reported, no audio since
  int64_t play_anchor_us_ = 0;       // the line plays from here ...
  int64_t played_since_anchor_ = 0;  // ... this many bytes so far
  uint64_t play_timer_ = 0;
  int64_t tick_due_us_ = 0;  // when play_timer_ fires
  std::string held_input_;   // bytes after DLE ETX, read as commands once OK is out
  bool lost_reported_ = false;
};

/// A voice modem as the line of a serial port.
using VoiceLine = ModemLine<VoiceModem>;

}  // namespace tarvance
