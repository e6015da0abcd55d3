#pragma once
// A GSM modem (a phone module on a serial line) and the phone its text messages reach,
// running on the event loop's clock: the AT commands of 3GPP TS 27.007 and 27.005 that SMS
// programs send (smstools3's smsd among them), with echo, OK/ERROR and +CME/+CMS errors as
// AT+CMEE asks, the SIM and the network as the scenario sets them, AT+CMGS in text and PDU
// mode with its "> " prompt, Ctrl-Z and ESC, the message reference counting 0 to 255, and the
// faults of a real modem: no prompt, no result, +CMS ERROR, unsolicited lines in between. Like
// the Hayes modem it talks bytes and line states on its DTE side only, so the tests' simulated
// line and the network modem simulator both serve it; it records every byte each way.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serial_line.h"
#include "sim/line_transcript.h"
#include "sim/modem_line.h"
#include "sim/paced_output.h"
#include "sim/sms_pdu.h"

namespace tarvance {

class EventLoop;

/// What one AT+CMGS does, by the scenario.
struct SendOutcome {
  enum class Kind {
    kDelivered,  // +CMGS: <mr> and OK; the phone gets the text
    kError,      // +CMS ERROR: <error>; nothing is sent
    kNoPrompt,   // the modem takes the text but never shows the prompt
    kNoResult,   // the prompt and the text, then nothing ever again: the modem hangs
  };
  Kind kind = Kind::kDelivered;
  int error = 500;
  /// From Ctrl-Z to the result; -1 takes the modem's send time.
  int64_t after_ms = -1;
};

/// A line the modem sends of its own accord ("RING", "+CMTI: \"SM\",1", "+CREG: 5").
struct UnsolicitedLine {
  enum class When {
    kAt,            // at_ms from the start, once no command or text is being entered
    kBeforePrompt,  // on every AT+CMGS, just before the prompt
    kBeforeResult,  // on every send, just before its result
  };
  When when = When::kAt;
  int64_t at_ms = 0;
  std::string text;
};

/// The SIM as AT+CPIN? finds it. Three wrong PINs block it (SIM PUK); the modem never takes a
/// PUK.
enum class SimCard { kReady, kPinNeeded, kPukNeeded, kMissing };

/// The network registration that AT+CREG? reports (its <stat>).
enum class Registration {
  kNotRegistered = 0,
  kHome = 1,
  kSearching = 2,
  kDenied = 3,
  kRoaming = 5,
};

/// The modem as it is powered on, and its SIM, network and faults.
struct GsmModemOptions {
  bool echo = true;  // E1, as modules power on
  int cmee = 0;      // +CMEE: 0 plain ERROR, 1 numeric codes, 2 words
  /// Whether AT+CMGF=1 is taken; many modems know PDU mode only.
  bool text_mode = true;
  SimCard sim = SimCard::kReady;
  std::string pin = "1234";  // what AT+CPIN= must give while kPinNeeded
  Registration registration = Registration::kHome;
  int signal = 20;  // the <rssi> of +CSQ (0-31)
  /// What follows AT+CMGS: CR LF "> " on most modems; some drop the blank.
  std::string prompt = "\r\n> ";
  int64_t prompt_ms = 50;             // from the command's CR to the prompt
  int64_t send_ms = 1500;             // from Ctrl-Z to the result: the network's time
  int first_reference = 0;            // the <mr> of the first message sent
  std::string smsc = "+15555550100";  // the service centre (AT+CSCA); empty: none known
  /// What each AT+CMGS does: the first entry the first, and so on; the last goes on for every
  /// send after. Empty: every send is delivered.
  std::vector<SendOutcome> sends;
  std::vector<UnsolicitedLine> unsolicited;
  std::string imei = "490154203237518";
  std::string imsi = "310150123456789";
  uint32_t dte_speed = 115200;
};

/// A text as the phone at the far end shows it.
struct PhoneText {
  std::string number;  // as addressed: "+14155550123" for an international number
  std::string text;    // UTF-8; a message in parts once its last part is in
  int64_t at_us = 0;
};

class GsmModem {
 public:
  enum class State {
    kCommand,    // reading AT commands
    kPrompting,  // AT+CMGS taken, the prompt on its way
    kText,       // taking the message after the prompt, until Ctrl-Z or ESC
    kSending,    // Ctrl-Z given, waiting for the network
    kHung,       // a send that never ends (SendOutcome::kNoResult)
  };

  explicit GsmModem(EventLoop& loop, GsmModemOptions options = {});
  ~GsmModem();
  GsmModem(const GsmModem&) = delete;
  GsmModem& operator=(const GsmModem&) = delete;

  // --- The DTE side: what the serial port connected to the modem does.
  void dte_byte(uint8_t byte);
  /// DTR dropped while a message is being entered abandons it, nothing sent.
  void set_dtr(bool on);
  void set_rts(bool on);
  void set_dte_speed(uint32_t bits_per_second) { dte_speed_ = bits_per_second; }
  void set_dte_format(const LineFormat& format) { dte_format_ = format; }
  /// DSR and CTS on; no data call, so no DCD.
  ModemLines lines() const;
  /// Takes the next byte the modem has put on the DTE line.
  bool read_byte(uint8_t& byte);
  /// Called (inside a wait, never inside the calls above) when bytes are ready for the DTE.
  void set_listener(std::function<void()> listener) { listener_ = std::move(listener); }

  // --- What happened.
  const std::vector<PhoneText>& phone() const { return phone_; }
  /// Hears each text the phone receives, as it arrives.
  void set_phone_listener(std::function<void(const PhoneText&)> listener) {
    phone_listener_ = std::move(listener);
  }
  const LineTranscript& transcript() const { return transcript_; }
  /// Hands every transcript event to `sink` as well, as it happens.
  void set_transcript_sink(std::function<void(const LineEvent&)> sink) {
    transcript_.set_sink(std::move(sink));
  }
  State state() const { return state_; }
  bool text_mode() const { return text_mode_; }
  /// The AT+CMGS commands taken so far.
  int sends_begun() const { return sends_begun_; }

 private:
  // The errors the modem names, as 27.007 (+CME) and 27.005 (+CMS) number them.
  enum class CmeError {
    kNotAllowed = 3,
    kNotSupported = 4,
    kSimNotInserted = 10,
    kSimPinRequired = 11,
    kSimPukRequired = 12,
    kIncorrectPassword = 16,
    kIncorrectParameters = 50,
  };
  enum class CmsError {
    kNotSupported = 303,
    kInvalidPdu = 304,
    kInvalidText = 305,
    kSimNotInserted = 310,
    kSimPinRequired = 311,
    kSimPukRequired = 316,
    kInvalidIndex = 321,
    kSmscUnknown = 330,
    kNoNetwork = 331,
    kNoAckExpected = 340,
  };
  // A final result: OK, or a failure named for its kind.
  struct Outcome {
    enum class Kind { kOk, kError, kCme, kCms, kNoCarrier, kTextEntry };
    Kind kind = Kind::kOk;
    int code = 0;
  };
  static Outcome ok() { return Outcome{}; }
  static Outcome error() { return Outcome{Outcome::Kind::kError}; }
  static Outcome failed(CmeError e) { return Outcome{Outcome::Kind::kCme, static_cast<int>(e)}; }
  static Outcome failed(CmsError e) { return Outcome{Outcome::Kind::kCms, static_cast<int>(e)}; }
  struct Argument {
    std::string text;
    bool quoted = false;
  };
  struct Command {
    enum class Form { kAction, kRead, kTest, kSet };
    std::string name;  // "+CMGS"
    Form form = Form::kAction;
    std::vector<Argument> args;
  };
  using Handler = Outcome (GsmModem::*)(const Command&);
  /// The argument at `index` as a number (unquoted digits), or nothing.
  static std::optional<int> number_arg(const Command& c, size_t index);
  struct Message {  // the message being entered after AT+CMGS
    std::string number;
    int pdu_octets = 0;
    std::string body;
    bool bad_character = false;
    SendOutcome outcome;
  };

  static const std::map<std::string, Handler>& handlers();
  void reset_settings();
  void command_byte(uint8_t byte);
  void execute_line(const std::string& line);
  bool basic_command(const std::string& line, size_t& i, Outcome& outcome);
  Outcome extended_command(const std::string& text);
  void finish(const Outcome& outcome);
  void info(const std::string& text);
  void verbal_line(const std::string& text);
  void put(std::string_view bytes);
  int64_t character_us() const;
  void flush_unsolicited();
  void unsolicited(const std::string& text);

  // Text entry and sending.
  void text_byte(uint8_t byte);
  void show_prompt();
  void submit();
  void deliver(const std::string& number, const std::string& text,
               const std::optional<sms::Part>& part);
  void abandon_message();
  bool decode_text(const std::string& body, std::string& text) const;

  // State checks shared by the handlers.
  std::optional<Outcome> sim_fault_cme() const;
  std::optional<Outcome> sim_fault_cms() const;
  bool registered() const;

  // The handlers, one a command.
  Outcome cmee(const Command& c);
  Outcome cpin(const Command& c);
  Outcome creg(const Command& c);
  Outcome csq(const Command& c);
  Outcome cmgf(const Command& c);
  Outcome cscs(const Command& c);
  Outcome csmp(const Command& c);
  Outcome cnmi(const Command& c);
  Outcome cmgs(const Command& c);
  Outcome cpms(const Command& c);
  Outcome cmgl(const Command& c);
  Outcome cmgr(const Command& c);
  Outcome cmgd(const Command& c);
  Outcome csca(const Command& c);
  Outcome identity(const Command& c);
  Outcome cimi(const Command& c);
  Outcome cops(const Command& c);
  Outcome cfun(const Command& c);
  Outcome cpas(const Command& c);
  Outcome accepted(const Command& c);
  Outcome cnma(const Command& c);

  EventLoop& loop_;
  GsmModemOptions profile_;
  std::function<void()> listener_;
  std::function<void(const PhoneText&)> phone_listener_;
  LineTranscript transcript_;

  // Settings in force.
  bool echo_ = true, verbal_ = true, quiet_ = false;
  int cmee_ = 0;
  int creg_mode_ = 0;
  bool text_mode_ = false;
  std::string charset_ = "GSM";
  std::vector<int> csmp_{17, 167, 0, 0};
  std::vector<int> cnmi_{0, 0, 0, 0, 0};
  std::string smsc_;
  SimCard sim_;
  int wrong_pins_ = 0;

  State state_ = State::kCommand;
  std::string line_;
  bool in_line_ = false;  // "AT" seen, the line not yet ended
  uint8_t last_ = 0;
  bool just_ended_line_ = false;  // the last byte ended a command line (a LF after it is dropped)
  std::optional<Message> message_;
  int sends_begun_ = 0;
  int reference_;
  uint64_t state_timer_ = 0;
  bool dtr_ = true, rts_ = true;
  uint32_t dte_speed_;
  LineFormat dte_format_;

  // Unsolicited lines held back while a command or a message is being entered.
  std::vector<std::string> held_;
  std::vector<uint64_t> unsolicited_timers_;

  // Output to the DTE, paced at the DTE speed.
  PacedOutput output_{loop_, transcript_, [this] { return character_us(); }, listener_};

  // The phone; parts of a message wait here for the rest, by number and reference.
  std::vector<PhoneText> phone_;
  std::map<std::pair<std::string, int>, std::map<int, std::string>> parts_;
};

/// The GSM modem as a serial line.
using GsmLine = ModemLine<GsmModem>;

}  // namespace tarvance
