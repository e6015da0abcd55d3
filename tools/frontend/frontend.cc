// Implementation details: one state and one step timer for whatever the state waits for (an
// OK, the next ring, CONNECT, a step of the hang-up), a lending timer while a door has the
// line, and a pump timer while bytes wait for room. The line's listener is the front end's
// except while a door has the line, when the door's server holds it through the dial watch.
// Whatever ends a connection (the BBS's close, the door's) runs from a zero timer, never inside
// the callback of the connection it would destroy.
// The modem's words are read only while it is in command mode (setting up, waiting, answering,
// hanging up); from CONNECT on, its bytes are the caller's. The carrier counts as lost once DCD
// has been seen on since CONNECT and drops (on a network line DCD may be reported late).
// Both directions of the relay are bounded: the caller's bytes are read from the line only
// while the BBS's connection holds less than kMaxToBbs unsent; the BBS's wait in to_caller_,
// at most kMaxHeld of them, beyond which the BBS is not read (TCP holds it back), and go to
// the line a chunk at a time as it takes them, a chunk's time at the port's speed apart.
// While a door has the line nothing goes to the caller, so the BBS's output waits there.
// The BBS's output passes the challenge filter first: a door's challenge found there lends the
// line at that place in the stream, what the BBS sent before it going to the caller first.
// The hang-up is the door's own: DTR low, and if the carrier stays up, the escape with a guard
// time of silence around it, ATH0, then DTR up again.

#include "tools/frontend/frontend.h"

#include <algorithm>

#include "host/secret_wipe.h"

namespace tarvance::frontend {

namespace {

constexpr int64_t kCommandAnswerMs = 5000;  // for OK after each set-up command
constexpr int64_t kCommandGapMs = 100;      // between OK and the next command
constexpr int64_t kSetUpRetryMs = 10000;
constexpr int64_t kAnswerWaitMs = 60000;  // from ATA to CONNECT
constexpr int64_t kRingGapMs = 10000;     // rings come every 6 s: longer, the caller gave up
constexpr int64_t kDtrDropMs = 500;       // DTR low before the carrier is looked at
constexpr int64_t kGuardMs = 1100;        // silence before and after the escape, and ATH0
constexpr int64_t kDtrUpMs = 270;         // DTR up before the modem is used again
constexpr size_t kMaxHeld = 64 * 1024;    // the BBS's bytes waiting for the caller
constexpr size_t kMaxToBbs = 16 * 1024;   // the caller's bytes the BBS has not taken
constexpr size_t kChunk = 64;             // bytes put on the line at a time
constexpr int kMaxDials = 3;              // a door's dials in one lend

}  // namespace

Frontend::Frontend(EventLoop& loop, FrontendOptions options, Wiring wiring, std::string name)
    : loop_(loop),
      options_(std::move(options)),
      wiring_(std::move(wiring)),
      name_(std::move(name)) {}

Frontend::~Frontend() {
  server_.reset();
  watch_.reset();
  for (uint64_t* t :
       {&step_timer_, &lend_timer_, &pump_timer_, &ring_timer_, &defer_timer_, &hold_timer_}) {
    cancel(*t);
  }
  secret_wipe(to_caller_.data(), to_caller_.size());
}

void Frontend::log(Severity severity, const std::string& line) {
  if (wiring_.log) wiring_.log(severity, name_.empty() ? line : name_ + ": " + line);
}

void Frontend::cancel(uint64_t& timer) {
  if (timer != 0) loop_.cancel_timer(timer);
  timer = 0;
}

void Frontend::after_ms(int64_t ms, std::function<void()> step) {
  cancel(step_timer_);
  step_timer_ = loop_.add_timer(loop_.now_us() + ms * 1000, [this, step = std::move(step)] {
    step_timer_ = 0;
    step();
  });
}

void Frontend::defer(std::function<void()> action) {
  deferred_.push_back(std::move(action));
  if (defer_timer_ != 0) return;
  defer_timer_ = loop_.add_timer(loop_.now_us(), [this] {
    defer_timer_ = 0;
    std::vector<std::function<void()>> actions;
    actions.swap(deferred_);
    for (auto& a : actions) a();
  });
}

void Frontend::listen_to_line() {
  line_->set_listener([this] { line_event(); });
}

bool Frontend::start(std::string& error) {
  line_ = wiring_.open_line(error);
  if (!line_) return false;
  listen_to_line();
  set_up();
  return true;
}

// --- Setting the modem up.

void Frontend::set_up() {
  if (stop_requested_) {
    state_ = State::kStopped;
    return;
  }
  state_ = State::kSettingUp;
  awaiting_ok_ = false;
  if (reopen_) {
    // A modem that stopped answering may be a line that went away (a server restarted, an
    // adapter unplugged): it is opened afresh.
    reopen_ = false;
    line_.reset();
    std::string error;
    line_ = wiring_.open_line(error);  // may wait in the loop, where a signal can stop us
    if (stop_requested_) {
      state_ = State::kStopped;
      return;
    }
    if (!line_) {
      set_up_failed("line cannot be opened: " + error);
      return;
    }
    listen_to_line();
  }
  // The front end's own settings, whatever a door left: DTR and RTS on, its speed and 8N1.
  speed_ = options_.speed;
  format_ = LineFormat{};
  line_->set_speed(speed_);
  line_->set_format(format_);
  line_->set_dtr(true);
  line_->set_rts(true);
  discard_input();
  next_command_ = 0;
  send_set_up_command();
}

void Frontend::send_set_up_command() {
  std::vector<std::string> commands = options_.init_commands();
  if (next_command_ >= commands.size()) {
    if (set_up_failing_) log(Severity::kInfo, "the modem answers again");
    set_up_failing_ = false;
    wait_for_call();
    return;
  }
  std::string command = commands[next_command_];
  send_text(command + "\r");
  awaiting_ok_ = true;
  after_ms(kCommandAnswerMs, [this, command] {
    awaiting_ok_ = false;
    set_up_failed("did not answer \"" + command + "\" with OK within " +
                  std::to_string(kCommandAnswerMs / 1000) + " s");
  });
}

void Frontend::set_up_failed(const std::string& why) {
  if (!set_up_failing_) {
    log(Severity::kError, "the modem " + why + "; setting it up again every " +
                              std::to_string(kSetUpRetryMs / 1000) + " s");
  }
  set_up_failing_ = true;
  reopen_ = true;
  state_ = State::kSettingUp;
  after_ms(kSetUpRetryMs, [this] { set_up(); });
}

void Frontend::wait_for_call() {
  state_ = State::kWaiting;
  cancel(step_timer_);
  rings_ = 0;
  caller_number_.clear();
  caller_name_.clear();
}

// --- The modem's words.

void Frontend::line_event() {
  switch (state_) {
    case State::kSettingUp:
    case State::kWaiting:
    case State::kAnswering: read_results(); break;
    case State::kHangingUp: discard_input(); break;
    case State::kConnecting: check_carrier(); break;
    case State::kRelaying:
      check_carrier();
      pump();
      break;
    case State::kLent:
    case State::kStopped: break;
  }
}

void Frontend::read_results() {
  uint8_t b;
  // Once CONNECT has been read, the bytes after it are the caller's.
  auto in_command_mode = [this] {
    return state_ == State::kSettingUp || state_ == State::kWaiting || state_ == State::kAnswering;
  };
  while (in_command_mode() && line_->receive(b)) {
    if (std::optional<std::string> line = results_.take(b)) on_result(*line);
  }
}

void Frontend::on_result(const std::string& line) {
  using Kind = ModemResult::Kind;
  ModemResult r = read_modem_result(line);
  if (r.kind == Kind::kCallerNumber) caller_number_ = r.value;
  if (r.kind == Kind::kCallerName) caller_name_ = r.value;
  switch (state_) {
    case State::kSettingUp:
      if (!awaiting_ok_) return;  // between two commands, or two tries
      if (r.kind == Kind::kOk || r.kind == Kind::kError) awaiting_ok_ = false;
      if (r.kind == Kind::kOk) {
        ++next_command_;
        after_ms(kCommandGapMs, [this] { send_set_up_command(); });
      } else if (r.kind == Kind::kError) {
        set_up_failed("answered \"" + options_.init_commands()[next_command_] + "\" with ERROR");
      }
      break;
    case State::kWaiting:
      if (r.kind == Kind::kRing) {
        ++rings_;
        cancel(ring_timer_);
        ring_timer_ = loop_.add_timer(loop_.now_us() + kRingGapMs * 1000, [this] {
          ring_timer_ = 0;
          if (state_ == State::kWaiting) wait_for_call();
        });
        if (rings_ >= options_.rings) answer();
      } else if (r.kind == Kind::kConnect) {
        begin_call();  // the modem answered by itself
        connected(r, line);
      }
      break;
    case State::kAnswering:
      if (r.kind == Kind::kConnect) {
        connected(r, line);
      } else if (r.kind == Kind::kNoCarrier || r.kind == Kind::kError) {
        end_call("no connection: the modem said " + line);
      }
      break;
    default: break;
  }
}

void Frontend::answer() {
  begin_call();
  // With auto-answer the modem answers this ring by itself; its training may outlast the gap
  // between rings, and the caller's number must not be forgotten meanwhile.
  if (!options_.auto_answer) send_text("ATA\r");
  state_ = State::kAnswering;
  after_ms(kAnswerWaitMs, [this] {
    end_call("no connection within " + std::to_string(kAnswerWaitMs / 1000) + " s of " +
             (options_.auto_answer ? "the ring it answered" : "ATA"));
  });
}

void Frontend::begin_call() {
  cancel(ring_timer_);
  call_ = CallRecord{};
  call_.start = now();
  call_.number = caller_number_;
  call_.name = caller_name_;
}

void Frontend::connected(const ModemResult& result, const std::string& line) {
  cancel(step_timer_);
  call_.connect = line;
  call_.number = caller_number_;  // caller ID may have come as the modem answered
  call_.name = caller_name_;
  caller_speed_ = result.speed;
  carrier_seen_ = false;
  skip_lf_ = true;  // the LF of the CONNECT line's CR LF is the modem's, not the caller's
  state_ = State::kConnecting;
  defer([this] { open_session(); });
}

// --- The session with the BBS.

void Frontend::open_session() {
  if (state_ != State::kConnecting) return;
  std::string error;
  std::unique_ptr<SocketStream> stream = wiring_.connect_bbs(error);  // waits in the loop
  // The call may have ended meanwhile (the caller hung up).
  if (state_ != State::kConnecting) return;
  if (stop_requested_) {
    end_call("the front end was stopped");
    return;
  }
  if (!stream) {
    end_call("the BBS could not be reached: " + error);
    return;
  }
  // The BBS hears of the caller what caller ID told, without its markers.
  auto known = [](const std::string& v) { return v == "O" || v == "P" ? std::string() : v; };
  bbs_ = std::make_unique<BbsSession>(
      std::move(stream),
      BbsSession::Caller{caller_speed_, known(caller_number_), known(caller_name_)});
  bbs_->set_handlers([this](std::string_view bytes) { from_bbs(bytes); },
                     [this] { defer([this] { bbs_closed(); }); });
  state_ = State::kRelaying;
  check_carrier();
  pump();
}

void Frontend::from_bbs(std::string_view bytes) {
  filter_.filter(
      bytes, [this](std::string_view b) { to_caller_.append(b); },
      [this](std::string_view challenge) {
        return wiring_.challenge && wiring_.challenge(challenge);  // it may lend the line now
      });
  if (!filter_.holding()) {
    cancel(hold_timer_);
  } else if (hold_timer_ == 0) {
    hold_timer_ = loop_.add_timer(loop_.now_us() + ChallengeFilter::kHoldMs * 1000, [this] {
      hold_timer_ = 0;
      release_held();
    });
  }
  if (bbs_ && to_caller_.size() >= kMaxHeld) bbs_->pause_reading(true);
  pump();
}

void Frontend::release_held() {
  to_caller_ += filter_.release();
  pump();
}

void Frontend::bbs_closed() {
  // While a door has the line its business comes first: the line's return finds the session
  // gone.
  if (state_ == State::kRelaying) end_call("the BBS closed the session");
}

void Frontend::check_carrier() {
  if (line_->modem_lines().dcd) {
    carrier_seen_ = true;
  } else if (carrier_seen_) {
    end_call("the caller hung up");
  }
}

void Frontend::pump() {
  if (state_ != State::kRelaying) return;
  // The caller's bytes, as far as the BBS takes them.
  std::string batch;
  uint8_t b;
  while (bbs_->queued() + batch.size() < kMaxToBbs && line_->receive(b)) {
    if (!(skip_lf_ && b == '\n')) batch += static_cast<char>(b);
    skip_lf_ = false;
  }
  if (!batch.empty()) bbs_->send(batch);
  secret_wipe(batch.data(), batch.size());
  bool bbs_full = bbs_->queued() >= kMaxToBbs;
  // The BBS's, as fast as the line takes them.
  size_t sent = 0;
  while (sent < to_caller_.size() && line_->ready_to_send()) {
    size_t end = std::min(to_caller_.size(), sent + kChunk);
    send_text(std::string_view(to_caller_).substr(sent, end - sent));
    sent = end;
  }
  to_caller_.erase(0, sent);
  if (to_caller_.size() < kMaxHeld / 4) bbs_->pause_reading(false);
  if ((to_caller_.empty() && !bbs_full) || pump_timer_ != 0) return;
  int64_t chunk_us = static_cast<int64_t>(kChunk) * format_.bits_per_character() * 1000000 /
                     std::max<uint32_t>(speed_, 1);
  pump_timer_ =
      loop_.add_timer(loop_.now_us() + std::clamp<int64_t>(chunk_us, 1000, 100000), [this] {
        pump_timer_ = 0;
        pump();
      });
}

// --- Lending the line.

void Frontend::lend(std::unique_ptr<Rfc2217Server> server, Borrower door) {
  server_ = std::move(server);
  server_->set_on_closed([this] { defer([this] { take_back(); }); });
  cancel(pump_timer_);
  // What the BBS said before it started the door reaches the caller before the door's words.
  send_text(to_caller_);
  secret_wipe(to_caller_.data(), to_caller_.size());
  to_caller_.clear();
  bbs_->pause_reading(false);
  watch_ = std::make_unique<DialWatch>(
      *line_, DialWatch::Rules{options_.dial_allow, kMaxDials, options_.escape_char},
      [this](const std::string& number, const std::string& refusal) { dialled(number, refusal); });
  server_->admit(*watch_,
                 Rfc2217Server::PortSettings{"tarvance-frontend", speed_, format_, true, true});
  state_ = State::kLent;
  call_.lends.push_back(CallRecord::Lend{now(), {}, door, {}, ""});
  lend_timer_ = loop_.add_timer(loop_.now_us() + options_.lend_limit_s * 1000000, [this] {
    lend_timer_ = 0;
    end_call("the door kept the line past the lending limit of " +
             std::to_string(options_.lend_limit_s) + " s");
  });
}

void Frontend::dialled(const std::string& number, const std::string& refusal) {
  CallRecord::Lend& lend = call_.lends.back();
  const std::string who = "the door of " + borrower_text(lend.door);
  if (refusal.empty()) {
    lend.dialled.push_back(number);
    log(Severity::kNotice, who + " dialled " + number);
    return;
  }
  lend.dialled.push_back(number + " (refused)");
  log(Severity::kWarning, who + " dialled " + number + ": refused, " + refusal +
                              "; the door is cut off and the call ended");
  // Out of the door's own call into the line; the call ends even if the door has left by then.
  defer([this, number, refusal] {
    if (state_ == State::kLent || state_ == State::kRelaying) {
      end_call("the door's dial of " + number + " was refused: " + refusal);
    }
  });
}

void Frontend::take_back() {
  if (state_ != State::kLent) return;
  // The call goes on as the door left the port: the modem talks to the caller at that speed.
  speed_ = server_->speed();
  format_ = server_->format();
  CallRecord::Lend& lend = reclaim_line();
  cancel(lend_timer_);
  line_->set_dtr(true);
  line_->set_rts(true);
  if (!bbs_->connected()) {
    lend.back = "back after the BBS had closed the session";
    end_call("the BBS closed the session while a door had the line");
  } else if (line_->modem_lines().dcd) {
    lend.back = "back with the caller on line";
    state_ = State::kRelaying;
    carrier_seen_ = true;
    pump();
  } else {
    lend.back = "back with the carrier gone";
    end_call("the door gave the line back without a caller on it");
  }
}

CallRecord::Lend& Frontend::reclaim_line() {
  server_.reset();  // the door's connection closes
  watch_.reset();
  listen_to_line();
  CallRecord::Lend& lend = call_.lends.back();
  lend.end = now();
  return lend;
}

// --- The end of a call.

void Frontend::end_call(const std::string& why) {
  if (state_ == State::kHangingUp || state_ == State::kStopped) return;
  call_.ending = why;
  if (server_) reclaim_line().back = "taken from the door";
  bbs_.reset();  // the BBS sees the session close
  filter_.clear();
  secret_wipe(to_caller_.data(), to_caller_.size());
  to_caller_.clear();
  for (uint64_t* t : {&step_timer_, &lend_timer_, &pump_timer_, &ring_timer_, &hold_timer_}) {
    cancel(*t);
  }
  state_ = State::kHangingUp;
  hang_up();
}

void Frontend::hang_up() {
  line_->set_dtr(false);
  after_ms(kDtrDropMs, [this] {
    if (!line_->modem_lines().dcd) {
      raise_dtr();
      return;
    }
    // The modem kept the carrier (it ignores DTR, or the line cannot drop it): its escape
    // with silence around it, then ATH0.
    after_ms(kGuardMs, [this] {
      send_text(std::string(3, static_cast<char>(options_.escape_char)));
      after_ms(kGuardMs, [this] {
        send_text("ATH0\r");
        after_ms(kGuardMs, [this] { raise_dtr(); });
      });
    });
  });
}

void Frontend::raise_dtr() {
  line_->set_dtr(true);
  after_ms(kDtrUpMs, [this] {
    discard_input();
    call_.end = now();
    log(Severity::kInfo, call_line(call_));
    if (stop_requested_) {
      state_ = State::kStopped;
    } else {
      set_up();
    }
  });
}

void Frontend::stop() {
  stop_requested_ = true;
  switch (state_) {
    case State::kAnswering:
    case State::kRelaying:
    case State::kLent: end_call("the front end was stopped"); break;
    case State::kConnecting:  // ended once the BBS's connection is made or refused
    case State::kHangingUp:   // stops once the modem is on hook
    case State::kStopped: break;
    case State::kSettingUp:
    case State::kWaiting:
      for (uint64_t* t : {&step_timer_, &ring_timer_}) cancel(*t);
      state_ = State::kStopped;
      break;
  }
}

// --- The line.

void Frontend::send_text(std::string_view text) {
  // In one write where the line can: a system call a byte would cost more than the bytes.
  line_->send_bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void Frontend::discard_input() {
  uint8_t b;
  while (line_->receive(b)) {
  }
  results_.clear();
}

}  // namespace tarvance::frontend
