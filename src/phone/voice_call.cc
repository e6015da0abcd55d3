// Implementation details: the line's listener takes the modem's bytes apart as they come
// (phone/voice_stream.h): lines wait for the command that asked, DLE events and keys for the
// step that watches them, and XON/XOFF hold the audio at once. Every wait runs the event loop
// in slices of at most 50 ms, calling the session's each_wait hook after each.
//
// While the modem plays, the door keeps kLeadBytes of audio ahead of what the line has played
// by its own reckoning: the line plays 8000 samples a second from the moment the first byte
// goes, and if the door falls behind (a line that held it too long) its reckoning starts again
// from what it has sent. CTS (where the line carries it), XOFF and a full output queue hold the
// audio on top of that. The same reckoning says how much of the words the callee has heard
// when a hang-up is reported, less the time a modem takes to hear one.
//
// The prompt is stopped at the 1 by DLE CAN DLE ETX, which throws away what the modem has not
// played, and the words go in an AT+VTX of their own: no byte of them is sent before the key.

#include "phone/voice_call.h"

#include <algorithm>
#include <cstdio>

#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/tty_line.h"

namespace tarvance {

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
constexpr int64_t kWaitSliceUs = 50 * kMs;
constexpr int64_t kFeedTickUs = 10 * kMs;
// Audio kept ahead of the line: under the transmit buffer of the smallest voice modems (1 KB),
// and 64 ms of 8-bit audio, enough for the door's wake-ups to come late now and then.
constexpr int64_t kLeadBytes = 512;
// Audio bytes handed to the line at one time: under a quarter of the smallest buffer, so that
// the modem's flow control (which holds at three quarters) is seen before it overflows.
constexpr size_t kChunkBytes = 64;
constexpr int64_t kDtrDropMs = 1000;
constexpr int64_t kAwakeMs = 2000;  // for OK to the first AT
constexpr size_t kMaxLinesKept = 64;

bool is_final(const std::string& line) {
  static const char* const kFinal[] = {"OK",        "ERROR",      "VCON",         "BUSY",
                                       "NO ANSWER", "NO CARRIER", "NO DIAL TONE", "NO DIALTONE",
                                       "DELAYED",   "BLACKLISTED"};
  for (const char* f : kFinal) {
    if (line == f) return true;
  }
  return line.starts_with("CONNECT") || line.starts_with("+CME ERROR");
}

bool is_hang_up(char event) {
  switch (event) {
    case 'b':
    case 'K':
    case 'd':
    case 'i':
    case 'l': return true;
    default: return false;
  }
}

// How long after the callee hung up the modem may report it: at once when the loop current
// breaks, and a tone once it has heard two of its cadences.
int64_t hang_up_heard_after_us(char event) { return event == 'l' ? 0 : 2 * kS; }

}  // namespace

AudioPacing pacing_for(const std::string& name, const SerialLine& line) {
  switch (line_kind(name)) {
    case LineKind::kIp232: return AudioPacing::kOwnPace;
    case LineKind::kDevice:
      if (const auto* tty = dynamic_cast<const TtyLine*>(&line)) {
        return tty->has_modem_lines() ? AudioPacing::kCts : AudioPacing::kXonXoff;
      }
      return AudioPacing::kCts;
    default: return AudioPacing::kCts;
  }
}

const char* pacing_name(AudioPacing pacing) {
  switch (pacing) {
    case AudioPacing::kCts: return "CTS";
    case AudioPacing::kXonXoff: return "XON/XOFF";
    case AudioPacing::kOwnPace: return "the door's own pace";
  }
  return "";
}

const char* outcome_name(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::kCodeSpoken: return "the code was spoken";
    case CallOutcome::kBusy: return "busy";
    case CallOutcome::kNoAnswer: return "no answer";
    case CallOutcome::kNoKey: return "no 1 was pressed";
    case CallOutcome::kHungUp: return "the callee hung up before the code was said whole";
    case CallOutcome::kModemFault: return "the voice modem failed";
    case CallOutcome::kUnconfirmed: return "the modem did not confirm the words";
  }
  return "";
}

VoiceModemSession::VoiceModemSession(EventLoop& loop, SerialLine& line, AudioPacing pacing,
                                     uint32_t speed, Hooks hooks, VoiceCallTimes times)
    : loop_(loop),
      line_(line),
      pacing_(pacing),
      speed_(speed),
      hooks_(std::move(hooks)),
      times_(times) {
  line_.set_listener([this] { on_input(); });
  on_input();  // what came before the session
}

VoiceModemSession::~VoiceModemSession() {
  if (playing_) {
    const uint8_t stop[] = {v253::kDle, v253::kCan, v253::kDle, v253::kEtx};
    line_.send_bytes(stop);
  }
  // A modem hangs up when DTR drops; the line's owner closes it next.
  if (call_up_) line_.set_dtr(false);
  line_.set_listener(nullptr);
}

void VoiceModemSession::log(const std::string& text) {
  if (hooks_.step) hooks_.step(text);
}

void VoiceModemSession::on_input() {
  uint8_t byte;
  while (line_.receive(byte)) {
    VoiceInput in = reader_.take(byte);
    switch (in.kind) {
      case VoiceInput::Kind::kNothing: break;
      case VoiceInput::Kind::kLine:
        if (lines_.size() < kMaxLinesKept) lines_.push_back(std::move(in.line));
        break;
      case VoiceInput::Kind::kEvent:
      case VoiceInput::Kind::kKey:
        if (signals_.size() < kMaxLinesKept) signals_.push_back(std::move(in));
        break;
      case VoiceInput::Kind::kXon: xoff_ = false; break;
      case VoiceInput::Kind::kXoff: xoff_ = true; break;
    }
  }
}

bool VoiceModemSession::wait(const std::function<bool()>& done, int64_t deadline_us) {
  for (;;) {
    feed();
    if (done()) return true;
    if (line_.gone()) {
      // A network line whose server closed: nothing will come, so no wait is worth its time.
      if (!gone_told_) log("the voice modem's line has gone");
      gone_told_ = true;
      return false;
    }
    const int64_t now = loop_.now_us();
    if (now >= deadline_us) return false;
    int64_t until = std::min(deadline_us, now + kWaitSliceUs);
    if (playing_) until = std::min(until, now + kFeedTickUs);
    loop_.run_once(until);
    on_input();
    if (hooks_.each_wait) hooks_.each_wait();
  }
}

std::optional<VoiceInput> VoiceModemSession::next_signal() {
  if (signals_.empty()) return std::nullopt;
  VoiceInput in = std::move(signals_.front());
  signals_.pop_front();
  return in;
}

VoiceModemSession::Reply VoiceModemSession::command(const std::string& text, int64_t timeout_ms) {
  lines_.clear();
  std::string bytes = text + "\r";
  line_.send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return reply_to(text, timeout_ms);
}

VoiceModemSession::Reply VoiceModemSession::reply_to(const std::string& text, int64_t timeout_ms) {
  Reply reply;
  wait(
      [&] {
        while (!lines_.empty()) {
          std::string l = std::move(lines_.front());
          lines_.pop_front();
          if (l == text || l.starts_with("AT") || l.starts_with("at")) continue;  // the echo
          if (is_final(l)) {
            reply.result = std::move(l);
            return true;
          }
          reply.info.push_back(std::move(l));
        }
        return false;
      },
      loop_.now_us() + timeout_ms * kMs);
  return reply;
}

bool VoiceModemSession::command_ok(const std::string& text) {
  Reply r = command(text, times_.command_ms);
  const std::string said = r.result.empty() ? "no answer" : r.result;
  log(text + ": " + said);
  if (r.result == "OK") return true;
  last_failure_ = text + ": " + said;
  return false;
}

std::string VoiceModemSession::seconds_since(int64_t since_us) const {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", (loop_.now_us() - since_us) / double(kS));
  return text;
}

bool VoiceModemSession::start(std::string& error) {
  line_.set_speed(speed_);
  line_.set_dtr(true);
  line_.set_rts(true);
  Reply awake = command("AT", kAwakeMs);
  if (awake.result == "OK") {
    answered_ = true;
    log("AT: OK");
  } else {
    // A modem left in the middle of something (a call, the audio of one) gives up on DTR.
    log("AT: " + (awake.result.empty() ? std::string("no answer") : awake.result) +
        "; DTR dropped for a second");
    line_.set_dtr(false);
    pause(kDtrDropMs);
    line_.set_dtr(true);
    pause(kDtrDropMs / 2);
    if (!command_ok("AT")) {
      error = "the voice modem does not answer AT";
      return false;
    }
    answered_ = true;
  }
  if (!command_ok("ATE0")) {
    error = "the voice modem refuses ATE0";
    return false;
  }
  if (!enter_class(error)) return false;
  Reply formats = command("AT+VSM=?", times_.command_ms);
  offered_ = parse_offered_formats(formats.info);
  log("AT+VSM=?: " + describe_offered(offered_, speed_) + "; " +
      (formats.result.empty() ? std::string("no answer") : formats.result));
  const OfferedFormat* chosen = choose_format(offered_, speed_);
  if (formats.result != "OK" || chosen == nullptr) {
    error = formats.result != "OK"
                ? "the voice modem does not list its formats (AT+VSM=?: " +
                      (formats.result.empty() ? std::string("no answer") : formats.result) + ")"
                : "the voice modem offers no format the door makes at 8000 samples a second on a "
                  "line of " +
                      std::to_string(speed_) + " bit/s: " + describe_offered(offered_, speed_);
    return false;
  }
  format_ = *chosen->format;
  vsm_command_ = "AT+VSM=" + std::to_string(chosen->code) + "," + std::to_string(kTelephoneRate);
  if (!set_format_and_flow(error)) return false;
  log(std::string("the calls play ") + format_name(format_) + ", paced by " + pacing_name(pacing_));
  return true;
}

bool VoiceModemSession::enter_class(std::string& error) {
  if (command_ok("AT+FCLASS=8")) {
    voice_class_ = true;
    return true;
  }
  error = "the modem has no voice class: " + last_failure_;
  return false;
}

bool VoiceModemSession::set_format_and_flow(std::string& error) {
  if (!command_ok(vsm_command_)) {
    error = "the voice modem refuses the format it listed: " + last_failure_;
    return false;
  }
  const char* flow = pacing_ == AudioPacing::kCts       ? "AT+IFC=2,2"
                     : pacing_ == AudioPacing::kXonXoff ? "AT+IFC=2,1"
                                                        : nullptr;
  // A modem without +IFC still plays: the door's own pace holds the audio then.
  if (flow != nullptr) command_ok(flow);
  voice_lost_ = false;
  return true;
}

bool VoiceModemSession::finish() {
  if (call_up_) hang_up();
  return command_ok("AT+FCLASS=0");
}

void VoiceModemSession::pause(int64_t ms) {
  wait([] { return false; }, loop_.now_us() + ms * kMs);
}

// --- A call.

CallOutcome VoiceModemSession::call(const std::string& number, std::string_view prompt,
                                    std::string_view words, size_t heard_at) {
  std::string error;
  if (voice_lost_ && !(enter_class(error) && set_format_and_flow(error))) {
    log(error);
    return CallOutcome::kModemFault;
  }
  if (!command_ok("AT+VLS=1")) return CallOutcome::kModemFault;
  CallOutcome outcome = CallOutcome::kModemFault;
  if (std::optional<CallOutcome> not_up = dial(number)) {
    outcome = *not_up;
  } else if (std::optional<CallOutcome> no_key = prompt_until_key(prompt)) {
    outcome = *no_key;
  } else {
    outcome = say_words(words, heard_at);
  }
  if (line_.gone() && outcome != CallOutcome::kCodeSpoken && outcome != CallOutcome::kUnconfirmed) {
    outcome = CallOutcome::kModemFault;
    last_failure_ = "the voice modem's line has gone";
  }
  hang_up();
  log(std::string("the call: ") + outcome_name(outcome));
  return outcome;
}

std::optional<CallOutcome> VoiceModemSession::dial(const std::string& number) {
  lines_.clear();
  signals_.clear();
  call_start_us_ = loop_.now_us();
  call_up_ = true;
  const std::string text = "ATDT" + number;
  log("dialling " + number);
  std::string bytes = text + "\r";
  line_.send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  std::string result;
  std::optional<CallOutcome> busy_tone;
  const bool came = wait(
      [&] {
        while (!lines_.empty()) {
          std::string l = std::move(lines_.front());
          lines_.pop_front();
          if (l.starts_with("AT")) continue;
          if (l == "RINGING") {
            log("ringing, " + seconds_since(call_start_us_) + " after the dial");
            continue;
          }
          if (is_final(l)) {
            result = std::move(l);
            return true;
          }
        }
        while (std::optional<VoiceInput> s = next_signal()) {
          if (s->kind == VoiceInput::Kind::kEvent && (s->code == 'b' || s->code == 'K')) {
            busy_tone = CallOutcome::kBusy;
            return true;
          }
        }
        return false;
      },
      call_start_us_ + times_.dial_ms * kMs);
  if (!came) {
    // Any byte ends a dial in progress.
    log("no result " + seconds_since(call_start_us_) + " after the dial: given up");
    line_.send(static_cast<uint8_t>('\r'));
    // Its result (NO CARRIER, as a rule) must not be taken for the hang-up's.
    const Reply aborted = reply_to("", times_.command_ms);
    log("the dial aborted: " +
        (aborted.result.empty() ? std::string("no answer") : aborted.result));
    return CallOutcome::kNoAnswer;
  }
  if (busy_tone) {
    log("a busy tone while dialling");
    return busy_tone;
  }
  log(result + " " + seconds_since(call_start_us_) + " after the dial");
  if (result == "VCON" || result == "OK") return std::nullopt;
  if (result == "BUSY") return CallOutcome::kBusy;
  if (result == "NO ANSWER" || result == "NO CARRIER" || result == "NO DIAL TONE" ||
      result == "NO DIALTONE") {
    return CallOutcome::kNoAnswer;
  }
  last_failure_ = text + ": " + result;
  return CallOutcome::kModemFault;
}

// --- Playing.

bool VoiceModemSession::start_playing(std::string_view audio, bool repeat, CallOutcome& outcome) {
  Reply r = command("AT+VTX", times_.command_ms);
  if (!r.result.starts_with("CONNECT")) {
    log("AT+VTX: " + (r.result.empty() ? std::string("no answer") : r.result));
    last_failure_ = "AT+VTX: " + (r.result.empty() ? std::string("no answer") : r.result);
    outcome = CallOutcome::kModemFault;
    for (const VoiceInput& s : signals_) {
      if (s.kind == VoiceInput::Kind::kEvent && is_hang_up(s.code)) outcome = CallOutcome::kHungUp;
    }
    return false;
  }
  log("AT+VTX: " + r.result);
  xoff_ = false;
  playing_ = Playing{audio, repeat, 0, 0, loop_.now_us(), 0};
  feed();
  return true;
}

int64_t VoiceModemSession::played_estimate() const {
  if (!playing_) return 0;
  const int64_t rate = int64_t{kTelephoneRate} * sample_bytes(format_);
  const int64_t reckoned =
      playing_->anchor_bytes + (loop_.now_us() - playing_->anchor_us) * rate / kS;
  return std::min(playing_->sent, reckoned);
}

void VoiceModemSession::feed() {
  if (!playing_) return;
  Playing& p = *playing_;
  if (p.audio.empty()) return;
  const int bytes_a_sample = sample_bytes(format_);
  const int64_t rate = int64_t{kTelephoneRate} * bytes_a_sample;
  const int64_t now = loop_.now_us();
  int64_t reckoned = p.anchor_bytes + (now - p.anchor_us) * rate / kS;
  if (p.sent < reckoned) {
    // The line has played all the door sent: what goes now starts a new stretch.
    p.anchor_us = now;
    p.anchor_bytes = p.sent;
    reckoned = p.sent;
  }
  int64_t allowed = reckoned + kLeadBytes - p.sent;
  std::string chunk;
  while (allowed >= bytes_a_sample) {
    on_input();  // an XOFF for what went last
    if (xoff_ || (pacing_ == AudioPacing::kCts && !line_.modem_lines().cts) ||
        !line_.ready_to_send()) {
      return;
    }
    if (p.pos >= p.audio.size()) {
      if (!p.repeat) return;
      p.pos = 0;
    }
    size_t k = std::min({static_cast<size_t>(allowed), kChunkBytes, p.audio.size() - p.pos});
    k -= k % static_cast<size_t>(bytes_a_sample);
    if (k == 0) return;
    chunk.clear();
    append_shielded(p.audio.substr(p.pos, k), chunk);
    line_.send_bytes({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
    p.pos += k;
    p.sent += static_cast<int64_t>(k);
    allowed -= static_cast<int64_t>(k);
  }
}

bool VoiceModemSession::stop_playing() {
  playing_.reset();
  lines_.clear();
  const uint8_t stop[] = {v253::kDle, v253::kCan, v253::kDle, v253::kEtx};
  line_.send_bytes(stop);
  const bool ok = wait(
      [&] {
        for (const std::string& l : lines_) {
          if (l == "OK") return true;
        }
        return false;
      },
      loop_.now_us() + times_.command_ms * kMs);
  lines_.clear();
  if (!ok) log("no OK after the audio was stopped");
  return ok;
}

std::optional<CallOutcome> VoiceModemSession::prompt_until_key(std::string_view prompt) {
  CallOutcome failed;
  if (!start_playing(prompt, true, failed)) return failed;
  const int64_t start = loop_.now_us();
  log("the prompt plays, for " + std::to_string(times_.key_ms / 1000) + " s at most");
  std::optional<CallOutcome> ended;
  bool key = false;
  wait(
      [&] {
        if (!lines_.empty()) {
          // A modem that answers while it plays has stopped playing by itself.
          log("the modem ended the prompt itself: " + lines_.front());
          last_failure_ = "AT+VTX ended by the modem: " + lines_.front();
          ended = CallOutcome::kModemFault;
          return true;
        }
        while (std::optional<VoiceInput> s = next_signal()) {
          if (s->kind == VoiceInput::Kind::kKey) {
            if (s->code == '1') {
              log("the callee pressed 1, " + seconds_since(start) + " into the prompt");
              key = true;
              return true;
            }
            log(std::string("the callee pressed ") + s->code + ", not 1");
            continue;
          }
          log("heard: " + event_name(s->code));
          switch (s->code) {
            case 'b':
            case 'K': ended = CallOutcome::kBusy; return true;
            case 'd':
            case 'i':
            case 's': ended = CallOutcome::kNoAnswer; return true;
            case 'l': ended = CallOutcome::kHungUp; return true;
            default: break;
          }
        }
        return false;
      },
      start + times_.key_ms * kMs);
  if (!key && !ended) {
    log("no 1 in " + seconds_since(start));
    ended = CallOutcome::kNoKey;
  }
  stop_playing();
  return ended;
}

CallOutcome VoiceModemSession::say_words(std::string_view words, size_t heard_at) {
  CallOutcome failed;
  if (!start_playing(words, false, failed)) return failed;
  log("the code is being said");
  const int64_t rate = int64_t{kTelephoneRate} * sample_bytes(format_);
  bool etx_sent = false;
  bool ok_came = false;
  int64_t deadline = kForever;
  std::optional<CallOutcome> outcome;
  // Whether the callee had heard the code whole `earlier_us` ago.
  auto heard = [&](int64_t earlier_us) {
    return played_estimate() - earlier_us * rate / kS >= static_cast<int64_t>(heard_at);
  };
  for (;;) {
    wait(
        [&] {
          if (!etx_sent && playing_->pos >= playing_->audio.size()) return true;
          if (etx_sent) {
            for (const std::string& l : lines_) {
              if (l == "OK") {
                ok_came = true;
                outcome = CallOutcome::kCodeSpoken;
                return true;
              }
            }
          }
          while (std::optional<VoiceInput> s = next_signal()) {
            if (s->kind == VoiceInput::Kind::kKey) {
              log(std::string("the callee pressed ") + s->code);
              continue;
            }
            log("heard: " + event_name(s->code));
            if (is_hang_up(s->code)) {
              const bool whole = heard(hang_up_heard_after_us(s->code));
              log(whole ? "the callee hung up after the code had been said"
                        : "the callee hung up before the code had been said whole");
              outcome = whole ? CallOutcome::kCodeSpoken : CallOutcome::kHungUp;
              return true;
            }
          }
          return false;
        },
        deadline);
    if (outcome) break;
    if (!etx_sent && playing_->pos >= playing_->audio.size()) {
      const uint8_t end[] = {v253::kDle, v253::kEtx};
      line_.send_bytes(end);
      etx_sent = true;
      lines_.clear();
      deadline =
          loop_.now_us() + (playing_->sent - played_estimate()) * kS / rate + times_.drain_ms * kMs;
      continue;
    }
    if (loop_.now_us() >= deadline || line_.gone()) {
      // Whether the callee heard the words the modem does not say.
      log("no OK after the words");
      outcome = CallOutcome::kUnconfirmed;
      last_failure_ = "no OK after the words";
      break;
    }
  }
  if (ok_came) {
    playing_.reset();  // the modem has played it all
    lines_.clear();
    log("the words were said whole");
  } else {
    stop_playing();
  }
  return *outcome;
}

void VoiceModemSession::hang_up() {
  if (playing_) stop_playing();
  if (!command_ok("ATH")) {
    log("DTR dropped to hang up");
    line_.set_dtr(false);
    pause(kDtrDropMs);
    line_.set_dtr(true);
    pause(kDtrDropMs / 2);
    voice_lost_ = true;  // a modem leaves the voice class when DTR drops
  }
  call_up_ = false;
}

}  // namespace tarvance
