// Implementation details: one explicit state (command, dialling, answering, online, online
// command) with a single timer for whichever transition is pending; the lines the DTE sees
// are derived from the state by lines(), and check_lines() records each change and tells the
// listener. Everything the modem sends the DTE goes through one queue that is put on the wire
// one character per character time at the DTE speed, as the modem's own serial port would;
// the transcript records each byte when it goes on the wire, and each byte from the DTE when
// it arrives. The listener is only ever called from the modem's own timers, so the UART on
// the other side is never re-entered from inside one of its own calls.
//
// Commands: "AT" (or "at") starts a command line, S3 ends it, S5 rubs out; "A/" repeats the
// last line. Bytes before "AT" are echoed and otherwise ignored, so the LF after a door's CR
// does nothing. While dialling or answering, any byte but LF aborts the call, as on most
// modems. Escape: S2 three times, with at least the S12 guard time of silence before and
// after and less than that between them; the characters still reach the far end.

#include "sim/hayes_modem.h"

#include <algorithm>
#include <cstdio>

#include "host/event_loop.h"

namespace tarvance {

namespace {

enum SReg {
  kS0Rings = 0,
  kS1RingCount = 1,
  kS2Escape = 2,
  kS3Cr = 3,
  kS4Lf = 4,
  kS5Bs = 5,
  kS7CarrierWait = 7,
  kS12Guard = 12
};

constexpr int64_t kS = 1000000;
constexpr int64_t kRingPeriodUs = 6 * kS;  // one ring every six seconds
constexpr int64_t kRingOnUs = 2000000;     // of which two seconds of ringing
constexpr size_t kMaxCommandLine = 40;

const HayesModem::Result kOk{"OK", 0};
const HayesModem::Result kRing{"RING", 2};
const HayesModem::Result kNoCarrier{"NO CARRIER", 3};
const HayesModem::Result kError{"ERROR", 4};
const HayesModem::Result kNoDialTone{"NO DIALTONE", 6};
const HayesModem::Result kBusy{"BUSY", 7};
const HayesModem::Result kNoAnswer{"NO ANSWER", 8};

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace

HayesModem::HayesModem(EventLoop& loop, HayesModemOptions options)
    : loop_(loop), profile_(std::move(options)), dte_speed_(profile_.dte_speed) {
  reset_profile();
  if (profile_.online_at_start) {
    // Connected before anything is recorded: the door is started with the caller on line.
    carrier_ = true;
    state_ = State::kOnline;
    Call call;
    call.origin = Call::Origin::kAtStart;
    call.start_us = loop_.now_us();
    calls_.push_back(call);
    session_ = Session{0, profile_.caller};
  }
  last_lines_ = lines();
  run_script();
}

HayesModem::~HayesModem() {
  for (uint64_t* t : {&escape_timer_, &notify_timer_, &state_timer_, &ring_timer_,
                      &ri_timer_, &give_up_timer_, &line_timer_, &dcd_timer_}) {
    cancel(*t);
  }
  for (uint64_t t : pending_rings_) loop_.cancel_timer(t);
  if (session_) cancel(session_->timer);
}

void HayesModem::cancel(uint64_t& timer) {
  if (timer != 0) loop_.cancel_timer(timer);
  timer = 0;
}

void HayesModem::reset_profile() {
  echo_ = profile_.echo;
  verbal_ = profile_.verbal;
  quiet_ = profile_.quiet;
  dtr_policy_ = profile_.dtr_policy;
  dcd_follows_carrier_ = profile_.dcd_follows_carrier;
  s_.fill(0);
  s_[kS0Rings] = profile_.auto_answer_rings;
  s_[kS2Escape] = profile_.escape_char;
  s_[kS3Cr] = 13;
  s_[kS4Lf] = 10;
  s_[kS5Bs] = 8;
  s_[6] = 2;
  s_[kS7CarrierWait] = profile_.carrier_wait_s;
  s_[8] = 2;
  s_[9] = 6;
  s_[10] = 14;
  s_[11] = 95;
  s_[kS12Guard] = profile_.guard_time;
}

int64_t HayesModem::character_us() const {
  return dte_format_.bits_per_character() * 1000000LL / std::max<uint32_t>(dte_speed_, 1);
}

ModemLines HayesModem::lines() const {
  ModemLines l;
  l.dcd = dcd_follows_carrier_ ? carrier_ && loop_.now_us() >= dcd_from_us_ : true;
  l.cts = !cts_held_ && !line_full_;
  l.dsr = true;
  l.ri = ri_;
  return l;
}

void HayesModem::check_lines() {
  ModemLines l = lines();
  if (l == last_lines_) return;
  int64_t now = loop_.now_us();
  if (l.dcd != last_lines_.dcd) transcript_.add(now, LineSignal::kDcd, l.dcd);
  if (l.cts != last_lines_.cts) transcript_.add(now, LineSignal::kCts, l.cts);
  if (l.ri != last_lines_.ri) transcript_.add(now, LineSignal::kRi, l.ri);
  last_lines_ = l;
  notify_soon();
}

void HayesModem::notify_soon() {
  if (notify_timer_ != 0) return;
  notify_timer_ = loop_.add_timer(loop_.now_us(), [this] {
    notify_timer_ = 0;
    if (listener_) listener_();
  });
}

// --- Output to the DTE.

void HayesModem::put(std::string_view bytes) { output_.put(bytes); }

void HayesModem::emit(std::string_view bytes) { put(bytes); }

bool HayesModem::read_byte(uint8_t& byte) { return output_.read_byte(byte); }

void HayesModem::verbal_line(const std::string& text) {
  std::string framed;
  framed += static_cast<char>(s_[kS3Cr]);
  framed += static_cast<char>(s_[kS4Lf]);
  framed += text;
  framed += static_cast<char>(s_[kS3Cr]);
  framed += static_cast<char>(s_[kS4Lf]);
  put(framed);
}

void HayesModem::result(const Result& r) {
  if (quiet_) return;
  if (verbal_) {
    verbal_line(r.text);
    return;
  }
  std::string digits = std::to_string(r.code);
  std::string cr(1, static_cast<char>(s_[kS3Cr]));
  std::string crlf = cr + static_cast<char>(s_[kS4Lf]);
  switch (profile_.numeric_framing) {
    case NumericFraming::kDigitsCr: put(digits + cr); break;
    case NumericFraming::kCrLf: put(crlf + digits + crlf); break;
    case NumericFraming::kPaddedCrLf: {
      char padded[8];
      std::snprintf(padded, sizeof padded, "%03d", r.code);
      put(crlf + padded + crlf);
      break;
    }
  }
}

// --- The DTE side.

void HayesModem::set_dte_speed(uint32_t bits_per_second) { dte_speed_ = bits_per_second; }
void HayesModem::set_dte_format(const LineFormat& format) { dte_format_ = format; }

void HayesModem::set_rts(bool on) {
  if (on == rts_) return;
  rts_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kRts, on);
}

void HayesModem::hold_cts(bool held) {
  cts_held_ = held;
  check_lines();
}

void HayesModem::set_dtr(bool on) {
  if (on == dtr_) return;
  dtr_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kDtr, on);
  if (on) return;
  switch (dtr_policy_) {
    case DtrPolicy::kIgnore: break;
    case DtrPolicy::kCommandMode:
      if (state_ == State::kOnline) {
        state_ = State::kOnlineCommand;
        result(kOk);
      }
      break;
    case DtrPolicy::kHangUp:
      if (carrier_) {
        hang_up_line();
        result(kNoCarrier);
      } else if (state_ == State::kDialing || state_ == State::kAnswering) {
        hang_up_line();
      }
      break;
  }
}

void HayesModem::dte_byte(uint8_t byte) {
  int64_t now = loop_.now_us();
  transcript_.add(now, LineSignal::kToModem, byte);
  switch (state_) {
    case State::kCommand:
    case State::kOnlineCommand: command_byte(byte); break;
    case State::kDialing:
    case State::kAnswering:
      if (byte != s_[kS4Lf]) {
        hang_up_line();
        result(kNoCarrier);
      }
      break;
    case State::kOnline: online_byte(byte); break;
  }
  last_dte_us_ = now;
}

void HayesModem::command_byte(uint8_t byte) {
  if (echo_) put(std::string(1, static_cast<char>(byte)));
  switch (command_line_.take(byte, s_[kS3Cr], s_[kS5Bs])) {
    case AtCommandLine::Got::kLine: execute(command_line_.line()); break;
    case AtCommandLine::Got::kRepeat: execute(command_line_.last_line()); break;
    case AtCommandLine::Got::kNothing: break;
  }
}

void HayesModem::execute(const std::string& line) {
  if (line.size() > kMaxCommandLine) {
    result(kError);
    return;
  }
  size_t i = 0;
  auto number = [&]() {
    int n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') n = n * 10 + (line[i++] - '0');
    return n;
  };
  while (i < line.size()) {
    uint8_t c = upper(static_cast<uint8_t>(line[i++]));
    switch (c) {
      case ' ': break;
      case 'A': answer(); return;
      case 'D':
        if (carrier_) {  // a call is up (online command state)
          result(kError);
          return;
        }
        dial(line.substr(i));
        return;
      case 'E': echo_ = number() != 0; break;
      case 'V': verbal_ = number() != 0; break;
      case 'Q': quiet_ = number() != 0; break;
      case 'H':
        if (number() == 0) {
          hang_up_line();
        }
        break;
      case 'Z':
        hang_up_line();
        reset_profile();
        check_lines();
        result(kOk);
        return;
      case 'O':
        number();
        if (!carrier_) {
          result(kError);
          return;
        }
        state_ = State::kOnline;
        result(Result{profile_.connect_text, profile_.connect_code});
        return;
      case 'S': {
        int reg = number();
        if (reg >= static_cast<int>(s_.size())) {
          result(kError);
          return;
        }
        if (i < line.size() && line[i] == '=') {
          ++i;
          s_[reg] = static_cast<uint8_t>(number());
        } else if (i < line.size() && line[i] == '?') {
          ++i;
          char value[8];
          std::snprintf(value, sizeof value, "%03d", s_[reg]);
          verbal_line(value);
        }
        break;
      }
      case '&': {
        if (i >= line.size()) {
          result(kError);
          return;
        }
        uint8_t what = upper(static_cast<uint8_t>(line[i++]));
        int n = number();
        if (what == 'D') {
          dtr_policy_ = n == 0   ? DtrPolicy::kIgnore
                        : n == 1 ? DtrPolicy::kCommandMode
                                 : DtrPolicy::kHangUp;
        } else if (what == 'C') {
          dcd_follows_carrier_ = n != 0;
          check_lines();
        } else if (what == 'F') {
          reset_profile();
        }  // &K, &W and the rest: accepted
        break;
      }
      case 'B':
      case 'I':
      case 'L':
      case 'M':
      case 'N':
      case 'W':
      case 'X':
      case 'Y':
        number();  // settings the line does not model: accepted
        break;
      default: result(kError); return;
    }
  }
  result(kOk);
}

// --- Calls.

void HayesModem::set_state_timer(int64_t at_us, std::function<void()> action) {
  cancel(state_timer_);
  state_timer_ = loop_.add_timer(at_us, [this, action = std::move(action)] {
    state_timer_ = 0;
    action();
  });
}

void HayesModem::dial(const std::string& dial_string) {
  std::string number = dial_string;
  if (!number.empty() && (upper(number[0]) == 'T' || upper(number[0]) == 'P')) {
    number.erase(0, 1);
  }
  dialled_.push_back(number);
  stop_ringing();
  incoming_.reset();
  state_ = State::kDialing;
  FarEnd far;
  if (!far_ends_.empty()) {
    far = std::move(far_ends_.front());
    far_ends_.pop_front();
  } else if (far_end_for_) {
    far = far_end_for_(number);
  }
  int64_t now = loop_.now_us();
  int64_t give_up_us = now + s_[kS7CarrierWait] * 1000000LL;
  auto unanswered = [this] {
    hang_up_line();
    result(profile_.reports_no_answer ? kNoAnswer : kNoCarrier);
  };
  switch (far.kind) {
    case FarEnd::Kind::kNoDialTone:
      set_state_timer(now + far.after_ms * 1000, [this] {
        hang_up_line();
        result(kNoDialTone);
      });
      break;
    case FarEnd::Kind::kBusy:
      set_state_timer(now + far.after_ms * 1000, [this] {
        hang_up_line();
        result(kBusy);
      });
      break;
    case FarEnd::Kind::kNoAnswer: set_state_timer(give_up_us, unanswered); break;
    case FarEnd::Kind::kAnswersOnAta: {
      set_state_timer(give_up_us, unanswered);
      Call call;
      call.origin = Call::Origin::kDialled;
      call.number = number;
      call.start_us = -1;
      calls_.push_back(call);
      session_ = Session{calls_.size() - 1, std::move(far.caller)};
      session_->far_command = true;
      session_->far_ring_timer = loop_.add_timer(now + 2 * kS, [this] { far_ring(); });
      run_script();
      break;
    }
    case FarEnd::Kind::kAnswers:
      if (now + far.after_ms * 1000 > give_up_us) {
        set_state_timer(give_up_us, unanswered);
        break;
      }
      set_state_timer(now + far.after_ms * 1000, [this, far = std::move(far), number] {
        for (const std::string& p : far.progress) {
          if (verbal_ && !quiet_) verbal_line(p);
        }
        connect(Call::Origin::kDialled, far.caller, number, far.connect_text, far.connect_code);
      });
      break;
  }
}

void HayesModem::answer() {
  stop_ringing();
  s_[kS1RingCount] = 0;
  state_ = State::kAnswering;
  if (incoming_) {
    IncomingCall call = std::move(*incoming_);
    incoming_.reset();
    cancel(give_up_timer_);
    set_state_timer(loop_.now_us() + profile_.answer_ms * 1000, [this, call = std::move(call)] {
      connect(Call::Origin::kIncoming, call.caller, "", std::nullopt, std::nullopt);
    });
  } else {
    set_state_timer(loop_.now_us() + s_[kS7CarrierWait] * 1000000LL, [this] {
      hang_up_line();
      result(kNoCarrier);
    });
  }
}

void HayesModem::connect(Call::Origin origin, CallerScript caller, const std::string& number,
                         std::optional<std::string> text, std::optional<int> code) {
  cancel(state_timer_);
  carrier_ = true;
  state_ = State::kOnline;
  escape_count_ = 0;
  if (profile_.dcd_delay_ms > 0) {
    dcd_from_us_ = loop_.now_us() + profile_.dcd_delay_ms * 1000;
    cancel(dcd_timer_);
    dcd_timer_ = loop_.add_timer(dcd_from_us_, [this] {
      dcd_timer_ = 0;
      check_lines();
    });
  }
  Result connected{text.value_or(profile_.connect_text), code.value_or(profile_.connect_code)};
  if (session_ && session_->far_command) {
    // The caller answered by ATA: the same call, now connected; the caller's modem says so.
    session_->far_command = false;
    Call& call = calls_[session_->call];
    call.start_us = loop_.now_us();
    call.received += "\r\n" + connected.text + "\r\n";
  } else {
    if (session_) end_session();
    Call call;
    call.origin = origin;
    call.number = number;
    call.start_us = loop_.now_us();
    calls_.push_back(call);
    session_ = Session{calls_.size() - 1, std::move(caller)};
  }
  check_lines();
  result(connected);
  if (session_->script.live() && party_) party_->far_connected(connected.text);
  run_script();
}

void HayesModem::end_session() {
  if (!session_) return;
  cancel(session_->timer);
  cancel(session_->far_ring_timer);
  Call& call = calls_[session_->call];
  call.end_us = loop_.now_us();
  bool tell_party = session_->script.live() && party_ != nullptr;
  session_.reset();
  // Told last, with the modem's state settled, in case the party looks at it.
  if (tell_party) party_->far_call_ended(call.start_us >= 0);
}

void HayesModem::hang_up_line() {
  cancel(state_timer_);
  cancel(escape_timer_);
  escape_count_ = 0;
  // What the modem has not yet put on the telephone line is lost with the call.
  line_out_.clear();
  cancel(line_timer_);
  line_full_ = false;
  carrier_ = false;
  state_ = State::kCommand;
  check_lines();
  end_session();
}

void HayesModem::lose_carrier() {
  if (!carrier_) return;
  hang_up_line();
  result(kNoCarrier);
}

void HayesModem::remote_hang_up() { lose_carrier(); }

// --- Online.

void HayesModem::online_byte(uint8_t byte) {
  int64_t now = loop_.now_us();
  int64_t guard_us = s_[kS12Guard] * 20000LL;
  bool silent_before = now - last_dte_us_ >= guard_us;
  if (s_[kS2Escape] <= 127 && byte == s_[kS2Escape]) {
    if (escape_count_ == 0 || escape_count_ >= 3) {
      cancel(escape_timer_);
      escape_count_ = silent_before ? 1 : 0;
    } else if (!silent_before) {
      ++escape_count_;
    } else {
      escape_count_ = 1;  // too slow for the sequence, but it may begin a new one
    }
    if (escape_count_ == 3) {
      escape_timer_ = loop_.add_timer(now + guard_us, [this] {
        escape_timer_ = 0;
        escape_complete();
      });
    }
  } else {
    escape_count_ = 0;
    cancel(escape_timer_);
  }
  to_far_end(byte);
}

void HayesModem::to_far_end(uint8_t byte) {
  if (profile_.line_speed == 0) {
    deliver(byte);
    return;
  }
  line_out_.push_back(byte);
  if (!line_full_ && line_out_.size() >= profile_.line_buffer * 3 / 4) {
    line_full_ = true;
    check_lines();
  }
  if (line_timer_ == 0) {
    line_from_us_ = loop_.now_us();
    line_carried_ = 0;
    next_on_line();
  }
}

// The next character goes a character time after the last: on the schedule of the line's
// speed from when it began to carry, so that a late timer does not slow the line down.
void HayesModem::next_on_line() {
  const int64_t at = line_from_us_ + (line_carried_ + 1) * 10 * 1000000 /
                                         static_cast<int64_t>(profile_.line_speed);
  line_timer_ = loop_.add_timer(at, [this] { drain_line(); });
}

// One character a character time at the line's speed, as the modem's own line side sends.
void HayesModem::drain_line() {
  line_timer_ = 0;
  if (line_out_.empty()) return;
  uint8_t byte = line_out_.front();
  line_out_.pop_front();
  if (line_full_ && line_out_.size() <= profile_.line_buffer / 4) {
    line_full_ = false;
    check_lines();
  }
  ++line_carried_;
  if (!line_out_.empty()) next_on_line();
  deliver(byte);
}

void HayesModem::deliver(uint8_t byte) {
  if (!session_) return;
  calls_[session_->call].received += static_cast<char>(byte);
  if (session_->script.live() && party_) party_->far_received(byte);
  run_script();
}

void HayesModem::escape_complete() {
  if (state_ != State::kOnline || escape_count_ != 3) return;
  escape_count_ = 0;
  state_ = State::kOnlineCommand;
  command_line_.reset();
  result(kOk);
}

// --- The caller's script.

void HayesModem::run_script() {
  while (session_ && session_->timer == 0) {
    Session& s = *session_;
    const std::vector<CallerScript::Step>& steps = s.script.steps();
    if (s.step >= steps.size()) {
      calls_[s.call].script_done = true;
      return;
    }
    const CallerScript::Step& step = steps[s.step];
    switch (step.kind) {
      case CallerScript::Step::Kind::kWaitFor: {
        const std::string& screen = calls_[s.call].received;
        size_t pos = screen.find(step.text, s.match_from);
        if (pos == std::string::npos) return;
        s.match_from = pos + step.text.size();
        ++s.step;
        break;
      }
      case CallerScript::Step::Kind::kType:
        s.typed = 0;
        if (step.text.empty()) {
          ++s.step;
          break;
        }
        s.timer = loop_.add_timer(loop_.now_us() + step.ms * 1000, [this] { type_next(); });
        return;
      case CallerScript::Step::Kind::kPause:
        s.timer = loop_.add_timer(loop_.now_us() + step.ms * 1000, [this] {
          session_->timer = 0;
          ++session_->step;
          run_script();
        });
        return;
      case CallerScript::Step::Kind::kHangUp:
        ++s.step;
        calls_[s.call].script_done = true;
        lose_carrier();
        return;
    }
  }
}

void HayesModem::type_next() {
  Session& s = *session_;
  s.timer = 0;
  const CallerScript::Step& step = s.script.steps()[s.step];
  // What the caller types reaches the DTE only while the modem is online; before the caller
  // has answered it goes to the caller's own modem.
  if (s.far_command) {
    far_modem_byte(step.text[s.typed]);
    if (!session_ || session_->timer != 0) return;  // that answered or ended the call
  } else if (state_ == State::kOnline) {
    put(std::string(1, step.text[s.typed]));
  }
  if (s.typed == 0) s.typing_from_us = loop_.now_us();
  if (++s.typed < step.text.size()) {
    int64_t at = loop_.now_us() + step.ms * 1000;
    if (profile_.line_speed != 0) {
      // The line carries a character in 10 bit times: the next at its place on that schedule.
      at = std::max<int64_t>(at, s.typing_from_us + static_cast<int64_t>(s.typed) * 10 * 1000000 /
                                                        profile_.line_speed);
    }
    s.timer = loop_.add_timer(at, [this] { type_next(); });
    return;
  }
  ++s.step;
  run_script();
}

// The caller's own modem while it rings: RING lines on the caller's screen, and the caller's
// typing echoed and read as commands; ATA answers.
void HayesModem::far_ring() {
  Session& s = *session_;
  s.far_ring_timer = loop_.add_timer(loop_.now_us() + kRingPeriodUs, [this] { far_ring(); });
  calls_[s.call].received += "\r\nRING\r\n";
  if (s.script.live()) {
    if (party_) party_->far_ring();
    return;
  }
  run_script();
}

void HayesModem::far_modem_byte(char c) {
  Session& s = *session_;
  calls_[s.call].received += c;
  if (c != '\r') {
    if (c != '\n') s.far_line += static_cast<char>(upper(static_cast<uint8_t>(c)));
    return;
  }
  std::string line = s.far_line;
  s.far_line.clear();
  if (line == "ATA") {
    far_start_answer();
  } else if (line.starts_with("AT")) {
    calls_[s.call].received += "\r\nOK\r\n";
  }
}

void HayesModem::far_start_answer() {
  Session& s = *session_;
  if (s.far_answering) return;
  s.far_answering = true;
  cancel(s.far_ring_timer);
  std::string number = calls_[s.call].number;
  set_state_timer(loop_.now_us() + profile_.answer_ms * 1000, [this, number] {
    connect(Call::Origin::kDialled, {}, number, std::nullopt, std::nullopt);
  });
}

// --- A caller who is a person.

bool HayesModem::far_answer() {
  if (!session_ || !session_->script.live() || !session_->far_command) return false;
  far_start_answer();
  return true;
}

void HayesModem::far_type(uint8_t byte) {
  if (far_connected() && state_ == State::kOnline) put(std::string(1, static_cast<char>(byte)));
}

bool HayesModem::far_connected() const {
  return session_ && session_->script.live() && !session_->far_command && carrier_;
}

// --- Incoming calls.

void HayesModem::ring_in_at(int64_t at_ms, IncomingCall call) {
  uint64_t id = loop_.add_timer(loop_.now_us() + at_ms * 1000, [this, call = std::move(call)] {
    // A line that is in use gives the caller a busy tone; the modem sees nothing.
    if (state_ != State::kCommand || carrier_ || incoming_) return;
    incoming_ = call;
    s_[kS1RingCount] = 0;
    give_up_timer_ = loop_.add_timer(loop_.now_us() + incoming_->gives_up_after_ms * 1000, [this] {
      give_up_timer_ = 0;
      incoming_.reset();
      stop_ringing();
    });
    ring();
  });
  pending_rings_.push_back(id);
}

void HayesModem::ring() {
  ring_timer_ = 0;
  if (!incoming_ || state_ != State::kCommand) return;
  ri_ = true;
  check_lines();
  ++s_[kS1RingCount];
  result(kRing);
  const bool caller_id_next = s_[kS1RingCount] == 1 && !incoming_->caller_id.empty() && !quiet_;
  cancel(ri_timer_);
  ri_timer_ = loop_.add_timer(loop_.now_us() + kRingOnUs, [this, caller_id_next] {
    ri_timer_ = 0;
    ri_ = false;
    check_lines();
    // Caller ID comes in the silence between the first ring and the second: a call answered
    // on its first ring never hears it.
    if (caller_id_next && incoming_ && state_ == State::kCommand) {
      verbal_line("NMBR = " + incoming_->caller_id);
    }
  });
  bool dtr_ready = dtr_ || dtr_policy_ == DtrPolicy::kIgnore;
  if (s_[kS0Rings] > 0 && s_[kS1RingCount] >= s_[kS0Rings] && dtr_ready) {
    answer();
    return;
  }
  ring_timer_ = loop_.add_timer(loop_.now_us() + kRingPeriodUs, [this] { ring(); });
}

void HayesModem::stop_ringing() {
  cancel(ring_timer_);
  cancel(ri_timer_);
  if (ri_) {
    ri_ = false;
    check_lines();
  }
}

}  // namespace tarvance
