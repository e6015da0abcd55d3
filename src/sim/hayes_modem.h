#pragma once
// sim/ is the simulated far end of a line: this modem and its telephone line, the simulated
// serial line that wires it to a UART (sim_line.h) and the transcript of what crossed the line.
// It is for tests, fuzzing, benchmarks and the modem simulator, never linked into the door, and
// uses host/ only (and text/text.h, the system's Text value).
//
// A Hayes-command modem and the telephone line behind it, running on the event loop's clock:
// command and online states, AT commands with echo, verbal and numeric results framed as real
// modems frame them, the escape sequence with its guard time, DTR handling, and a scripted
// far end that answers, is busy, does not answer, or rings in. The model talks bytes and line
// states on its DTE side only, so the tests' simulated line and a network modem simulator can
// both serve it. It records every byte each way and every control-line change.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serial_line.h"
#include "sim/at_command_line.h"
#include "sim/line_transcript.h"
#include "sim/paced_output.h"

namespace tarvance {

class EventLoop;

/// The person at the other end of a connection, as a list of steps run while connected.
class CallerScript {
 public:
  /// A caller who is not scripted: someone outside the model (the FarParty) types and reads.
  static CallerScript person() {
    CallerScript c;
    c.live_ = true;
    return c;
  }
  bool live() const { return live_; }

  struct Step {
    enum class Kind { kWaitFor, kType, kPause, kHangUp };
    Kind kind;
    std::string text;
    int64_t ms = 0;
  };
  /// Waits until the caller's screen shows `text` after whatever earlier waits matched.
  CallerScript& wait_for(std::string text) {
    steps_.push_back(Step{Step::Kind::kWaitFor, std::move(text), 0});
    return *this;
  }
  /// Types `text`, one character every `gap_ms` (the first `gap_ms` after the step begins);
  /// on a line of a set speed no faster than the line carries them (a gap of 0: at its rate).
  CallerScript& type(std::string text, int64_t gap_ms = 100) {
    steps_.push_back(Step{Step::Kind::kType, std::move(text), gap_ms});
    return *this;
  }
  CallerScript& pause(int64_t ms) {
    steps_.push_back(Step{Step::Kind::kPause, "", ms});
    return *this;
  }
  /// Puts the phone down: the carrier drops.
  CallerScript& hang_up() {
    steps_.push_back(Step{Step::Kind::kHangUp, "", 0});
    return *this;
  }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
  bool live_ = false;
};

/// Someone outside the model at the far end of the line (a person at a terminal), for calls
/// whose CallerScript is person(): the modem tells it what reaches the far end, and it answers,
/// types and hangs up through the modem's far_ calls.
class FarParty {
 public:
  virtual ~FarParty() = default;
  /// A dialled call rings the party's phone (every six seconds until answered or given up).
  virtual void far_ring() = 0;
  /// The call is connected; `connect_text` is the result the party's own modem shows.
  virtual void far_connected(const std::string& connect_text) = 0;
  /// A byte from the DTE has reached the far end.
  virtual void far_received(uint8_t byte) = 0;
  /// The call has ended: `was_connected` false for a ringing call that was never answered.
  virtual void far_call_ended(bool was_connected) = 0;
};

/// Where a dialled call goes.
struct FarEnd {
  enum class Kind { kAnswers, kAnswersOnAta, kBusy, kNoAnswer, kNoDialTone };
  Kind kind = Kind::kNoAnswer;
  /// From the end of the dial command to the result. A far end that answers later than the
  /// modem's carrier wait (S7) counts as not answering.
  int64_t after_ms = 0;
  CallerScript caller;                      // who is there once connected
  std::vector<std::string> progress;        // verbal lines before CONNECT ("CARRIER 2400", ...)
  std::optional<std::string> connect_text;  // instead of the modem's own
  std::optional<int> connect_code;

  static FarEnd answers(CallerScript caller = {}, int64_t after_ms = 15000) {
    FarEnd f;
    f.kind = Kind::kAnswers;
    f.caller = std::move(caller);
    f.after_ms = after_ms;
    return f;
  }
  /// The caller's modem is not in auto-answer: while it rings, RING lines (every six seconds,
  /// the first two seconds after the dial) reach the caller's screen, and the caller answers
  /// by typing ATA and CR to that modem, e.g.
  ///   CallerScript().wait_for("RING").type("ATA\r").wait_for("Password: ").type("SECRET\r")
  /// Its modem echoes the typing and shows CONNECT too; a caller who never answers leaves the
  /// call unanswered.
  /// With CallerScript::person() the FarParty's phone rings and the party answers.
  static FarEnd answers_on_ata(CallerScript caller) {
    FarEnd f;
    f.kind = Kind::kAnswersOnAta;
    f.caller = std::move(caller);
    return f;
  }
  static FarEnd busy(int64_t after_ms = 5000) {
    FarEnd f;
    f.kind = Kind::kBusy;
    f.after_ms = after_ms;
    return f;
  }
  /// Rings until the modem gives up after S7 seconds.
  static FarEnd no_answer() { return FarEnd{}; }
  static FarEnd no_dial_tone() {
    FarEnd f;
    f.kind = Kind::kNoDialTone;
    f.after_ms = 2000;
    return f;
  }
};

/// A call ringing in.
struct IncomingCall {
  CallerScript caller;
  /// The caller gives up this long after the first ring unless answered first.
  int64_t gives_up_after_ms = 60000;
  /// The caller's number as caller ID gives it, reported after the first RING as a modem with
  /// caller ID on reports it ("NMBR = 4155550123"); empty: none.
  std::string caller_id{};
};

/// How numeric results (V0) are framed: real modems send the digits and CR; emulators send
/// CR LF digits CR LF, and one pads the digits to three.
enum class NumericFraming { kDigitsCr, kCrLf, kPaddedCrLf };

/// What the modem does when DTR drops (&D).
enum class DtrPolicy {
  kIgnore,       // &D0
  kCommandMode,  // &D1: to command mode, the connection kept
  kHangUp,       // &D2: hang up
};

/// The modem's stored profile (what ATZ restores) and its connection behaviour. The defaults
/// are the settings the door asks for: Ctrl-A as the escape character with a short guard time,
/// hang up on DTR drop, echo and verbal results.
struct HayesModemOptions {
  bool echo = true;    // E1
  bool verbal = true;  // V1
  bool quiet = false;  // Q0
  NumericFraming numeric_framing = NumericFraming::kDigitsCr;
  DtrPolicy dtr_policy = DtrPolicy::kHangUp;  // &D2
  bool dcd_follows_carrier = true;            // &C1; &C0 holds DCD on
  uint8_t escape_char = 1;        // S2 (the factory value is '+'); above 127 disables it
  uint8_t guard_time = 12;        // S12, in 1/50 s
  uint8_t auto_answer_rings = 0;  // S0; 0 answers only on ATA
  uint8_t carrier_wait_s = 50;    // S7
  std::string connect_text = "CONNECT 2400";
  int connect_code = 10;
  /// The result when a dialled number rings unanswered for S7 seconds: most modems say
  /// NO CARRIER, some NO ANSWER.
  bool reports_no_answer = false;
  /// The telephone line's speed once connected, in bit/s; 0 passes data on as fast as the DTE
  /// sends it. When the DTE is faster, the modem's buffer toward the line fills and the modem
  /// holds CTS low from three quarters full until it has drained to one quarter.
  uint32_t line_speed = 0;
  size_t line_buffer = 512;
  int64_t answer_ms = 3000;   // from ATA (or the auto-answer ring) to CONNECT
  /// DCD reaches the DTE this long after CONNECT, as from an RFC 2217 server that polls its
  /// device's modem lines; 0 raises it with the result.
  int64_t dcd_delay_ms = 0;
  uint32_t dte_speed = 2400;  // the DTE line until the port is set
  /// A connection is up when the modem starts (the caller the door was started for).
  bool online_at_start = true;
  CallerScript caller;  // that caller
};

class HayesModem {
 public:
  enum class State {
    kCommand,        // on hook (or off hook idle), reading AT commands
    kDialing,        // ATD given, waiting for the far end
    kAnswering,      // ATA given (or auto-answer), waiting for carrier
    kOnline,         // connected, data passes
    kOnlineCommand,  // connected, reading AT commands after the escape or a DTR drop (&D1)
  };

  /// A result code in its verbal and numeric forms.
  struct Result {
    std::string text;
    int code;
  };

  /// One connection, for the tests to look at afterwards.
  struct Call {
    enum class Origin { kAtStart, kDialled, kIncoming };
    Origin origin;
    std::string number;    // dialled number, or empty
    int64_t start_us = 0;  // when connected; -1 for a caller who never answered
    int64_t end_us = -1;   // -1 while the call lasts
    std::string received;  // what the caller's screen received
    bool script_done = false;
  };

  explicit HayesModem(EventLoop& loop, HayesModemOptions options = {});
  ~HayesModem();
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  // --- The DTE side: what the serial port connected to the modem does.
  void dte_byte(uint8_t byte);
  void set_dtr(bool on);
  void set_rts(bool on);
  void set_dte_speed(uint32_t bits_per_second);
  void set_dte_format(const LineFormat& format);
  ModemLines lines() const;
  /// Takes the next byte the modem has put on the DTE line.
  bool read_byte(uint8_t& byte);
  /// Called (inside a wait, never inside the calls above) when bytes are ready for the DTE or
  /// the lines have changed.
  void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }

  // --- The telephone line, scripted.
  /// The next dial reaches this far end; dials beyond the scripted ones go to the number's
  /// far end (on_dial_number) or, without one, unanswered.
  void on_dial(FarEnd far_end) { far_ends_.push_back(std::move(far_end)); }
  /// Gives the far end of each dialled number (as given after ATDT or ATDP) once the queue
  /// of on_dial is empty.
  void on_dial_number(std::function<FarEnd(const std::string& number)> far_end_for) {
    far_end_for_ = std::move(far_end_for);
  }
  /// A call rings in `at_ms` from now.
  void ring_in_at(int64_t at_ms, IncomingCall call);
  /// The modem puts exactly these bytes on the DTE line (a test's own result lines).
  void emit(std::string_view bytes);
  /// Holds CTS low (the modem's buffer is full), or lets it go.
  void hold_cts(bool held);
  /// The caller on the line hangs up now.
  void remote_hang_up();

  // --- A caller who is a person (CallerScript::person()).
  void set_far_party(FarParty* party) { party_ = party; }
  /// The party answers its ringing phone; false when no call is ringing it.
  bool far_answer();
  /// A byte the party typed: it reaches the DTE while the call is online.
  void far_type(uint8_t byte);
  /// Whether a call with the party is connected now.
  bool far_connected() const;

  // --- What happened.
  const LineTranscript& transcript() const { return transcript_; }
  /// Hands every transcript event to `sink` as well, as it happens.
  void set_transcript_sink(std::function<void(const LineEvent&)> sink) {
    transcript_.set_sink(std::move(sink));
  }
  State state() const { return state_; }
  bool carrier() const { return carrier_; }
  bool dtr() const { return dtr_; }
  uint8_t s_register(int n) const { return s_[n]; }
  /// Numbers as given after ATD (without the T or P).
  const std::vector<std::string>& dialled() const { return dialled_; }
  const std::vector<Call>& calls() const { return calls_; }
  /// Bytes from the DTE still waiting in the modem's buffer for the telephone line.
  size_t line_backlog() const { return line_out_.size(); }

 private:
  struct Session {
    size_t call;  // index into calls_
    CallerScript script;
    size_t step = 0;
    size_t match_from = 0;
    size_t typed = 0;
    int64_t typing_from_us = 0;  // when the first character of the typing went
    uint64_t timer = 0;
    // A caller whose modem rings until the caller types ATA to it.
    bool far_command = false;
    std::string far_line{};
    uint64_t far_ring_timer = 0;
    bool far_answering = false;
  };

  void reset_profile();
  void command_byte(uint8_t byte);
  void execute(const std::string& line);
  void dial(const std::string& dial_string);
  void answer();
  void connect(Call::Origin origin, CallerScript caller, const std::string& number,
               std::optional<std::string> text, std::optional<int> code);
  void hang_up_line();
  void lose_carrier();
  void result(const Result& r);
  void verbal_line(const std::string& text);
  void put(std::string_view bytes);
  void online_byte(uint8_t byte);
  void escape_complete();
  void ring();
  void stop_ringing();
  void run_script();
  void type_next();
  void far_ring();
  void far_modem_byte(char c);
  void far_start_answer();
  void to_far_end(uint8_t byte);
  void deliver(uint8_t byte);
  void drain_line();
  void next_on_line();
  void end_session();
  void check_lines();
  void notify_soon();
  void set_state_timer(int64_t at_us, std::function<void()> action);
  void cancel(uint64_t& timer);
  int64_t character_us() const;

  EventLoop& loop_;
  HayesModemOptions profile_;
  std::function<void()> listener_;
  LineTranscript transcript_;

  // Settings in force.
  bool echo_ = true, verbal_ = true, quiet_ = false;
  DtrPolicy dtr_policy_ = DtrPolicy::kHangUp;
  bool dcd_follows_carrier_ = true;
  std::array<uint8_t, 38> s_{};

  // The line.
  State state_ = State::kCommand;
  bool carrier_ = false;
  int64_t dcd_from_us_ = 0;  // while carrier is up, DCD shows from then on
  uint64_t dcd_timer_ = 0;
  bool dtr_ = true, rts_ = true;
  bool cts_held_ = false;
  bool ri_ = false;
  ModemLines last_lines_;
  uint32_t dte_speed_;
  LineFormat dte_format_;

  AtCommandLine command_line_;

  // Escape detection.
  int64_t last_dte_us_ = INT64_MIN / 2;
  int escape_count_ = 0;
  uint64_t escape_timer_ = 0;

  // Output to the DTE, paced at the DTE speed.
  PacedOutput output_{loop_, transcript_, [this] { return character_us(); }, listener_};
  uint64_t notify_timer_ = 0;

  uint64_t state_timer_ = 0;
  std::deque<FarEnd> far_ends_;
  std::optional<IncomingCall> incoming_;
  uint64_t ring_timer_ = 0, ri_timer_ = 0, give_up_timer_ = 0;
  std::vector<uint64_t> pending_rings_;
  std::optional<Session> session_;
  std::vector<Call> calls_;
  std::vector<std::string> dialled_;
  std::function<FarEnd(const std::string&)> far_end_for_;
  FarParty* party_ = nullptr;

  // The buffer toward the telephone line (when it is slower than the DTE).
  std::deque<uint8_t> line_out_;
  bool line_full_ = false;
  uint64_t line_timer_ = 0;
  int64_t line_from_us_ = 0;  // when the line began to carry without a pause
  int64_t line_carried_ = 0;  // the characters it has carried since
};

}  // namespace tarvance
