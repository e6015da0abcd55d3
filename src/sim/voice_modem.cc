// Implementation details: one explicit state (on hook, dialling, call up, playing, draining)
// with the call's pending outcome on one timer and the callee's presses and hang-up on timers of
// their own. Every handler checks the state and the voice class first and refuses by name: the
// DTE gets ERROR, and notes() says which command and why.
//
// Dialling follows the weak answer detection of real voice modems: ringbacks come 3 s after
// the dial and every 6 s (2 s of ringing, 4 s of quiet); the modem says VCON once no ringback
// has come for the +VRA time after one ended, or once none has come at all within +VRN. So a
// +VRA shorter than the 4 s between ringbacks gives VCON while the phone still rings, and the
// callee hears nothing until picking up. The callee picks up as the Nth ringback ends.
//
// Playing: bytes from the DTE have their DLE shielding undone and wait in the transmit buffer
// with the time they arrived. The line takes 8000 samples a second from the moment audio first
// comes (or comes again after the buffer ran dry), counted from an anchor so that the 10 ms
// ticks never drift; each stretch played goes into the call's recording with its arrival and
// play times while someone is on line. Output to the DTE goes out at once through a zero-delay
// timer, so the listener is never called from inside one of the DTE-side calls.

#include "sim/voice_modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/event_loop.h"

namespace tarvance {

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;
constexpr int64_t kFirstRingbackMs = 3000;
constexpr int64_t kRingbackOnMs = 2000;
constexpr int64_t kRingbackPeriodMs = 6000;
constexpr int64_t kNoDialToneMs = 2000;
constexpr int64_t kToneMs = 200;       // a key's touch tone
constexpr int64_t kToneGapMs = 100;    // between two keys
constexpr int64_t kToneRepeatMs = 70;  // DLE <key> again while the tone lasts (framed style)
constexpr int64_t kBusyToneMs = 1000;  // a busy tone is recognised after two of its cadences
constexpr int64_t kHelloMs = 1000;     // the voice before the quiet of VoiceCallee::kQuiet
constexpr int64_t kTickUs = 10 * kMs;
constexpr size_t kMaxCommandLine = 60;
constexpr uint8_t kSub = 0x1A, kCan = 0x18, kXon = 0x11, kXoff = 0x13;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

struct FormatCode {
  SampleFormat format;
  int v253;
  const char* v253_name;
  int bits;
  int vendor;
  const char* vendor_name;
};
constexpr FormatCode kCodes[] = {
    {SampleFormat::kLinear8, 1, "UNSIGNED PCM", 8, 128, "8-BIT LINEAR"},
    {SampleFormat::kLinear16, 0, "SIGNED PCM", 16, 129, "16-BIT LINEAR"},
    {SampleFormat::kMulaw, 4, "G.711 ULAW", 8, 130, "8-BIT ULAW"},
};

const FormatCode& code_of(SampleFormat f) {
  for (const FormatCode& c : kCodes) {
    if (c.format == f) return c;
  }
  return kCodes[0];
}

// "12", "", or nothing usable.
bool parse_int(const std::string& s, int& value) {
  if (s.empty() || s.size() > 6) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::string seconds_text(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", us / 1e6);
  return text;
}

}  // namespace

VoiceModem::VoiceModem(EventLoop& loop, VoiceModemOptions options)
    : loop_(loop), options_(std::move(options)), dte_speed_(options_.dte_speed) {
  if (options_.formats.empty()) options_.formats.push_back(SampleFormat::kLinear8);
  options_.buffer_bytes = std::max<size_t>(options_.buffer_bytes, 16);
  reset();
  last_lines_ = lines();
}

VoiceModem::~VoiceModem() {
  for (uint64_t* t : {&notify_timer_, &dial_timer_, &inactivity_timer_, &play_timer_}) {
    cancel(*t);
  }
  for (uint64_t t : callee_timers_) loop_.cancel_timer(t);
}

void VoiceModem::reset() {
  echo_ = options_.echo;
  fclass_ = 0;
  format_ = options_.formats.front();
  vls_ = 0;
  vra_ = 50;
  vrn_ = 10;
  vsd_sds_ = 128;
  vsd_sdi_ = 50;
  vit_ = 0;
  vnh_ = 0;
  ifc_dte_ = ifc_dce_ = 2;
  vgt_ = vgr_ = 128;
  vcid_ = 0;
  mark_low_ = options_.buffer_bytes / 4;
  mark_high_ = options_.buffer_bytes * 3 / 4;
  s7_ = 60;
}

uint64_t VoiceModem::timer(int64_t at_us, std::function<void()> action) {
  return loop_.add_timer(at_us, std::move(action));
}

void VoiceModem::cancel(uint64_t& timer) {
  if (timer != 0) loop_.cancel_timer(timer);
  timer = 0;
}

// --- Lines and output.

ModemLines VoiceModem::lines() const {
  ModemLines l;
  l.dcd = false;  // no data carrier: a voice call has none
  l.cts = !(flow_held_ && ifc_dce_ == 2);
  l.dsr = true;
  return l;
}

void VoiceModem::check_lines() {
  ModemLines l = lines();
  if (l == last_lines_) return;
  if (l.cts != last_lines_.cts) transcript_.add(loop_.now_us(), LineSignal::kCts, l.cts);
  last_lines_ = l;
  notify_soon();
}

void VoiceModem::notify_soon() {
  if (notify_timer_ != 0) return;
  notify_timer_ = timer(loop_.now_us(), [this] {
    notify_timer_ = 0;
    if (listener_) listener_();
  });
}

void VoiceModem::put(std::string_view bytes) {
  int64_t now = loop_.now_us();
  for (char c : bytes) {
    out_.push_back(static_cast<uint8_t>(c));
    transcript_.add(now, LineSignal::kFromModem, static_cast<uint8_t>(c));
  }
  notify_soon();
}

bool VoiceModem::read_byte(uint8_t& byte) {
  if (out_.empty()) return false;
  byte = out_.front();
  out_.pop_front();
  return true;
}

void VoiceModem::result(const std::string& text) { put("\r\n" + text + "\r\n"); }
void VoiceModem::info_line(const std::string& text) { put("\r\n" + text + "\r\n"); }

void VoiceModem::dle_event(char code) {
  char bytes[2] = {static_cast<char>(kDle), code};
  put(std::string_view(bytes, 2));
}

void VoiceModem::note(const std::string& text) {
  notes_.push_back(text);
  if (note_sink_) note_sink_(text);
}

bool VoiceModem::refuse(const std::string& command, const std::string& why) {
  note(command + " refused: " + why);
  result("ERROR");
  return false;
}

// --- The DTE side.

void VoiceModem::set_rts(bool on) {
  if (on == rts_) return;
  rts_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kRts, on);
}

void VoiceModem::set_dtr(bool on) {
  if (on == dtr_) return;
  dtr_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kDtr, on);
  if (on) return;
  // A voice modem hangs up on DTR loss and leaves the voice class, as on &D2.
  if (state_ != State::kCommand) {
    note("DTR dropped: hung up");
    hang_up();
  }
  fclass_ = 0;
  command_line_.reset();
}

void VoiceModem::dte_byte(uint8_t byte) {
  inactivity_restart();
  switch (state_) {
    case State::kCommand:
    case State::kCallUp:
      transcript_.add(loop_.now_us(), LineSignal::kToModem, byte);
      command_byte(byte);
      break;
    case State::kDialling:
      transcript_.add(loop_.now_us(), LineSignal::kToModem, byte);
      if (byte != '\n') {  // the LF of a DTE that ends its lines with CR LF does nothing
        note("the dial was aborted by a byte from the DTE");
        calls_.back().result = "NO CARRIER";
        hang_up();
        result("NO CARRIER");
      }
      break;
    case State::kPlaying: playing_byte(byte); break;
    case State::kDraining:
      transcript_.add(loop_.now_us(), LineSignal::kToModem, byte);
      held_input_ += static_cast<char>(byte);
      break;
  }
}

void VoiceModem::command_byte(uint8_t byte) {
  if (echo_) put(std::string(1, static_cast<char>(byte)));
  // "A/" is not taken: the voice commands are not repeated.
  if (command_line_.take(byte) == AtCommandLine::Got::kLine) execute(command_line_.line());
}

void VoiceModem::execute(const std::string& line) {
  if (line.size() > kMaxCommandLine) {
    refuse("AT" + line.substr(0, 20) + "...", "the command line is too long");
    return;
  }
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == ';') {
      ++i;
      continue;
    }
    if (line[i] != '+') {
      if (!basic(line, i)) return;
      continue;
    }
    size_t j = i + 1;
    while (j < line.size() && std::isalpha(static_cast<unsigned char>(line[j]))) ++j;
    std::string name;
    for (size_t k = i + 1; k < j; ++k) name += upper(line[k]);
    size_t end = std::min(line.find(';', j), line.size());
    std::string args = line.substr(j, end - j);
    i = end;
    if (!extended(name, args)) return;
  }
  result("OK");
}

// One basic command at `i`: a letter (or & and a letter) and its number.
bool VoiceModem::basic(const std::string& line, size_t& i) {
  char c = upper(line[i++]);
  if (c == 'D') {
    dial(line.substr(i));
    return false;
  }
  std::string command = std::string("AT") + c;
  if (c == '&' && i < line.size()) command += upper(line[i++]);
  size_t start = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  std::string digits = line.substr(start, i - start);
  int n = 0;
  if (!digits.empty() && !parse_int(digits, n)) return refuse(command + digits, "bad number");
  command += digits;
  switch (c) {
    case 'E': echo_ = n != 0; return true;
    case 'V':
      if (n != 1) return refuse(command, "this modem answers in words only (V1)");
      return true;
    case 'Q':
      if (n != 0) return refuse(command, "this modem always answers (Q0)");
      return true;
    case 'H':
      if (n != 0) return refuse(command, "only ATH0 is known");
      if (state_ != State::kCommand) hang_up();
      return true;
    case 'Z':
      if (state_ != State::kCommand) hang_up();
      reset();
      return true;
    case 'I': info_line("TARVANCE voice modem simulator (V.253)"); return true;
    case 'A': return refuse(command, "no call is ringing in");
    case 'S': {
      int reg = n;
      if (i < line.size() && line[i] == '?') {
        ++i;
        char value[8];
        std::snprintf(value, sizeof value, "%03d", reg == 7 ? s7_ : 0);
        info_line(value);
        return true;
      }
      if (i >= line.size() || line[i] != '=') return refuse(command, "S registers are Sn=v or Sn?");
      ++i;
      size_t from = i;
      while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
      int value;
      if (!parse_int(line.substr(from, i - from), value) || value > 255) {
        return refuse(command + "=", "a value from 0 to 255");
      }
      if (reg == 7) s7_ = std::max(value, 1);
      return true;
    }
    case '&':
    case 'L':
    case 'M':
    case 'X': return true;  // speaker, result set, DTR/DCD options: nothing to model
    default: return refuse(command, "unknown command");
  }
}

// --- Extended commands.

bool VoiceModem::extended(const std::string& name, const std::string& args) {
  const std::string command = "AT+" + name + args;
  // A setting of a few numbers: =? lists their ranges, ? their values, =a,b sets them.
  auto setting = [&](std::vector<int*> values, int low, int high) {
    if (args == "=?") {
      std::string ranges;
      for (size_t k = 0; k < values.size(); ++k) {
        ranges += (k ? ",(" : "(") + std::to_string(low) + "-" + std::to_string(high) + ")";
      }
      info_line(ranges);
      return true;
    }
    if (args == "?") {
      std::string now;
      for (size_t k = 0; k < values.size(); ++k) {
        now += (k ? "," : "") + std::to_string(*values[k]);
      }
      info_line(now);
      return true;
    }
    if (args.empty() || args[0] != '=') return refuse(command, "give =?, ? or =value");
    std::vector<std::string> parts = split_commas(args.substr(1));
    if (parts.size() > values.size()) return refuse(command, "too many values");
    std::vector<int> parsed;
    for (const std::string& p : parts) {
      int v;
      if (!parse_int(p, v) || v < low || v > high) {
        return refuse(command, "values are " + std::to_string(low) + " to " + std::to_string(high));
      }
      parsed.push_back(v);
    }
    for (size_t k = 0; k < parsed.size(); ++k) *values[k] = parsed[k];
    return true;
  };

  if (name == "FCLASS") {
    if (args == "=?") {
      info_line(options_.voice ? "0,8" : "0");
      return true;
    }
    if (args == "?") {
      info_line(std::to_string(fclass_));
      return true;
    }
    if (args == "=8") {
      if (!options_.voice) return refuse(command, "this modem has no voice");
      fclass_ = 8;
      return true;
    }
    if (args == "=0") {
      if (state_ != State::kCommand) hang_up();
      fclass_ = 0;
      return true;
    }
    return refuse(command, "only the data (0) and voice (8) classes are modelled");
  }
  // Everything else is a voice command.
  static const char* const kVoice[] = {"VSM", "VLS", "VTX", "VRX", "VTS", "VRA", "VRN", "VSD",
                                       "VIT", "VNH", "IFC", "VGT", "VGR", "VBT", "VCID"};
  bool voice_command = std::find_if(std::begin(kVoice), std::end(kVoice),
                                    [&](const char* v) { return name == v; }) != std::end(kVoice);
  if (!voice_command) return refuse(command, "unknown command");
  if (!options_.voice) return refuse(command, "this modem has no voice");
  if (fclass_ != 8 && name != "IFC")
    return refuse(command, "not in voice mode (AT+FCLASS=8 first)");

  if (name == "VSM") {
    const bool v253 = options_.vsm_style == VsmStyle::kV253;
    if (args == "=?") {
      for (SampleFormat f : options_.formats) {
        const FormatCode& c = code_of(f);
        char text[96];
        if (v253) {
          std::snprintf(text, sizeof text, "%d,\"%s\",%d,0,(8000),(0),(0)", c.v253, c.v253_name,
                        c.bits);
        } else {
          std::snprintf(text, sizeof text, "%d,\"%s\",(8000)", c.vendor, c.vendor_name);
        }
        info_line(text);
      }
      return true;
    }
    const FormatCode& now = code_of(format_);
    if (args == "?") {
      info_line(v253 ? std::to_string(now.v253) + ",8000,0,0"
                     : std::to_string(now.vendor) + ",8000");
      return true;
    }
    std::vector<std::string> parts = args.size() > 1 && args[0] == '='
                                         ? split_commas(args.substr(1))
                                         : std::vector<std::string>{};
    int code, rate;
    if (parts.size() < 2 || parts.size() > 4 || !parse_int(parts[0], code) ||
        !parse_int(parts[1], rate)) {
      return refuse(command, "give AT+VSM=<method>,<rate>");
    }
    if (rate != kTelephoneRate) return refuse(command, "only 8000 samples a second are offered");
    for (SampleFormat f : options_.formats) {
      if ((v253 ? code_of(f).v253 : code_of(f).vendor) == code) {
        format_ = f;
        return true;
      }
    }
    return refuse(command, "method " + std::to_string(code) + " is not offered");
  }
  if (name == "VLS") {
    if (args == "=?") {
      info_line("0,1");
      return true;
    }
    if (args == "?") {
      info_line(std::to_string(vls_));
      return true;
    }
    if (args == "=0") {
      if (state_ != State::kCommand) hang_up();
      vls_ = 0;
      return true;
    }
    if (args == "=1") {
      vls_ = 1;
      return true;
    }
    return refuse(command, "only the telephone line (1) and on hook (0) are modelled");
  }
  if (name == "VTX") {
    if (!args.empty()) return refuse(command, "AT+VTX takes nothing after it");
    if (state_ == State::kCommand) return refuse(command, "no call is up");
    start_playing();
    return false;  // CONNECT was the result
  }
  if (name == "VRX" || name == "VTS") {
    return refuse(command, "recording and tones are not modelled by this simulator");
  }
  if (name == "VRA") return setting({&vra_}, 0, 255);
  if (name == "VRN") return setting({&vrn_}, 0, 255);
  if (name == "VSD") return setting({&vsd_sds_, &vsd_sdi_}, 0, 255);
  if (name == "VIT") {
    if (!setting({&vit_}, 0, 255)) return false;
    inactivity_restart();
    return true;
  }
  if (name == "VNH") return setting({&vnh_}, 0, 2);
  if (name == "IFC") return setting({&ifc_dte_, &ifc_dce_}, 0, 2);
  if (name == "VGT") return setting({&vgt_}, 0, 255);
  if (name == "VGR") return setting({&vgr_}, 0, 255);
  if (name == "VCID") return setting({&vcid_}, 0, 2);
  // VBT: the marks at which flow control lets go (deassert) and holds (assert), in bytes.
  int low = static_cast<int>(mark_low_), high = static_cast<int>(mark_high_);
  if (!setting({&low, &high}, 0, static_cast<int>(options_.buffer_bytes))) return false;
  if (low >= high) return refuse(command, "the first mark must be below the second");
  mark_low_ = static_cast<size_t>(low);
  mark_high_ = static_cast<size_t>(high);
  return true;
}

// --- Calls.

void VoiceModem::dial(const std::string& dial_string) {
  if (fclass_ != 8) {
    refuse("ATD" + dial_string, "this simulator places voice calls only (AT+FCLASS=8 first)");
    return;
  }
  if (state_ != State::kCommand) {
    refuse("ATD" + dial_string, "a call is up");
    return;
  }
  std::string number;
  for (char c : dial_string) {
    if (c != ' ' && c != ';') number += c;
  }
  if (!number.empty() && (upper(number[0]) == 'T' || upper(number[0]) == 'P')) number.erase(0, 1);
  if (number.empty()) {
    refuse("ATD" + dial_string, "no number");
    return;
  }
  VoiceCallee callee;
  if (!queued_.empty()) {
    callee = std::move(queued_.front());
    queued_.pop_front();
  } else if (callee_for_) {
    callee = callee_for_(number);
  }
  Call call;
  call.number = number;
  call.dialled_us = loop_.now_us();
  calls_.push_back(call);
  state_ = State::kDialling;
  vls_ = 1;
  inactivity_restart();

  const int64_t t0 = call.dialled_us;
  const int64_t give_up = t0 + s7_ * kS;
  auto finish = [this](const std::string& text) {
    calls_.back().result = text;
    hang_up();
    result(text);
  };
  switch (callee.kind) {
    case VoiceCallee::Kind::kBusy:
      dial_timer_ = timer(t0 + callee.busy_after_ms * kMs, [finish] { finish("BUSY"); });
      return;
    case VoiceCallee::Kind::kNoDialTone:
      dial_timer_ = timer(t0 + kNoDialToneMs * kMs, [finish] { finish("NO DIAL TONE"); });
      return;
    default: break;
  }
  // The ringbacks the modem hears before the callee (if anyone) picks up.
  int ringbacks = callee.kind == VoiceCallee::Kind::kBusyTone   ? 0
                  : callee.kind == VoiceCallee::Kind::kNoAnswer ? 1000
                                                                : std::max(0, callee.ringbacks);
  auto ringback_end = [t0](int k) {
    return t0 + (kFirstRingbackMs + (k - 1) * kRingbackPeriodMs + kRingbackOnMs) * kMs;
  };
  const int64_t vra_us = vra_ * 100 * kMs;
  int64_t vcon;
  if (ringbacks == 0 || vrn_ * 1000 < kFirstRingbackMs) {
    vcon = t0 + vrn_ * kS;  // no ringback came in time
  } else if (vra_us < (kRingbackPeriodMs - kRingbackOnMs) * kMs) {
    vcon = ringback_end(1) + vra_us;  // the gap after the first ringback looked like an answer
  } else if (ringbacks < 1000) {
    vcon = ringback_end(ringbacks) + vra_us;
  } else {
    vcon = give_up + 1;
  }
  int64_t picked_up = -1;
  if (callee.kind != VoiceCallee::Kind::kNoAnswer && callee.kind != VoiceCallee::Kind::kBusyTone) {
    picked_up = ringbacks == 0 ? t0 + kFirstRingbackMs * kMs : ringback_end(ringbacks);
  }
  if (options_.ringing_results) {
    for (int k = 1; k <= ringbacks; ++k) {
      int64_t at = ringback_end(k) - kRingbackOnMs * kMs;
      if (at >= std::min(vcon, give_up)) break;
      callee_timers_.push_back(timer(at, [this] {
        if (state_ == State::kDialling) info_line("RINGING");
      }));
    }
  }
  if (vcon > give_up) {
    dial_timer_ = timer(give_up, [finish] { finish("NO ANSWER"); });
    return;
  }
  dial_timer_ = timer(vcon, [this, callee, picked_up, ringbacks, ringback_end] {
    dial_timer_ = 0;
    Call& c = calls_.back();
    c.result = "VCON";
    c.vcon_us = loop_.now_us();
    state_ = State::kCallUp;
    result("VCON");
    // Ringbacks still to come before the callee picks up are heard off hook: DLE r.
    for (int k = 1; k <= ringbacks && k < 1000; ++k) {
      int64_t at = ringback_end(k) - kRingbackOnMs * kMs;
      if (at > c.vcon_us && (picked_up < 0 || at < picked_up)) {
        callee_event(at, [this] { dle_event('r'); });
      }
    }
    answered(callee, picked_up);
  });
}

void VoiceModem::callee_event(int64_t at_us, std::function<void()> action) {
  size_t call = calls_.size() - 1;
  callee_timers_.push_back(timer(std::max(at_us, loop_.now_us()), [this, call, action] {
    if (calls_.size() - 1 != call || calls_[call].ended_us >= 0) return;
    action();
  }));
}

void VoiceModem::answered(const VoiceCallee& callee, int64_t picked_up_us) {
  const int64_t now = loop_.now_us();
  const int64_t sdi_us = vsd_sdi_ * 100 * kMs;
  auto pick_up = [this] {
    callee_on_ = true;
    calls_.back().picked_up_us = loop_.now_us();
  };
  switch (callee.kind) {
    case VoiceCallee::Kind::kBusyTone:
      callee_event(now + kBusyToneMs * kMs, [this] { line_event('b'); });
      return;
    case VoiceCallee::Kind::kSilence:
      callee_event(picked_up_us, pick_up);
      callee_event(std::max(now, picked_up_us) + sdi_us, [this] { line_event('s'); });
      return;
    case VoiceCallee::Kind::kQuiet:
      callee_event(picked_up_us, pick_up);
      callee_event(std::max(now, picked_up_us + kHelloMs * kMs + sdi_us),
                   [this] { line_event('q'); });
      return;
    default: break;
  }
  callee_event(picked_up_us, pick_up);
  const int64_t heard_from = std::max(now, picked_up_us);
  for (const VoiceCallee::Press& p : callee.presses) {
    int64_t at = heard_from + p.after_ms * kMs;
    for (char key : p.keys) {
      callee_event(at, [this, key] { press(key, loop_.now_us()); });
      at += (kToneMs + kToneGapMs) * kMs;
    }
  }
  if (callee.leaves != VoiceCallee::Leaves::kStays) {
    VoiceCallee::Leaves how = callee.leaves;
    callee_event(heard_from + callee.leaves_after_ms * kMs, [this, how] { callee_leaves(how); });
  }
}

void VoiceModem::press(char key, int64_t at_us) {
  if (!callee_on_) return;
  calls_.back().keys.push_back(KeyPress{key, at_us});
  note(std::string("the callee pressed ") + key);
  if (options_.dtmf_style == DtmfStyle::kPlain) {
    dle_event(key);
    return;
  }
  dle_event('/');
  dle_event(key);
  for (int64_t t = kToneRepeatMs; t < kToneMs; t += kToneRepeatMs) {
    callee_event(at_us + t * kMs, [this, key] { dle_event(key); });
  }
  callee_event(at_us + kToneMs * kMs, [this] { dle_event('~'); });
}

void VoiceModem::callee_leaves(VoiceCallee::Leaves how) {
  if (!callee_on_) return;
  callee_on_ = false;
  calls_.back().gone_us = loop_.now_us();
  const int64_t now = loop_.now_us();
  switch (how) {
    case VoiceCallee::Leaves::kBusyTone:
      note("the callee hung up; a busy tone follows");
      callee_event(now + kBusyToneMs * kMs, [this] { line_event('b'); });
      break;
    case VoiceCallee::Leaves::kLoopBreak:
      note("the callee hung up; the loop current broke");
      line_event('l');
      break;
    case VoiceCallee::Leaves::kSilence:
      note("the callee hung up; the line is silent");
      callee_event(now + vsd_sdi_ * 100 * kMs, [this] { line_event('s'); });
      break;
    case VoiceCallee::Leaves::kStays: break;
  }
}

// A tone or silence on the line, reported while the modem is off hook.
void VoiceModem::line_event(char code) {
  if (state_ == State::kCommand || state_ == State::kDialling) return;
  dle_event(code);
}

void VoiceModem::hang_up() {
  cancel(dial_timer_);
  cancel(play_timer_);
  for (uint64_t t : callee_timers_) loop_.cancel_timer(t);
  callee_timers_.clear();
  cancel(inactivity_timer_);
  const bool had_call = state_ != State::kCommand && !calls_.empty();
  state_ = State::kCommand;
  callee_on_ = false;
  dle_ = false;
  buffer_.clear();  // what the line has not played is lost with the call
  pieces_.clear();
  held_input_.clear();
  if (flow_held_) {
    flow_held_ = false;
    check_lines();
  }
  if (!had_call) return;
  calls_.back().ended_us = loop_.now_us();
  if (on_ended_) on_ended_(calls_.size() - 1);
}

void VoiceModem::inactivity_restart() {
  cancel(inactivity_timer_);
  if (vit_ == 0 || state_ == State::kCommand) return;
  inactivity_timer_ = timer(loop_.now_us() + vit_ * kS, [this] {
    inactivity_timer_ = 0;
    note("nothing from the DTE for " + std::to_string(vit_) + " s (+VIT): hung up");
    hang_up();
    fclass_ = 0;
  });
}

// --- Playing.

void VoiceModem::start_playing() {
  state_ = State::kPlaying;
  dle_ = false;
  fed_ = false;
  dry_ = false;
  Call& c = calls_.back();
  if (c.recordings.empty() || c.recordings.back().format != format_) {
    c.recordings.push_back(Recording{format_, {}, {}});
  }
  const uint32_t needed = kTelephoneRate * sample_bytes(format_) * 10;
  if (dte_speed_ < needed) {
    note("the port runs at " + std::to_string(dte_speed_) + " bit/s; " + format_name(format_) +
         " audio needs " + std::to_string(needed));
  }
  result("CONNECT");
}

void VoiceModem::playing_byte(uint8_t byte) {
  if (!dle_) {
    if (byte == kDle) {
      dle_ = true;
    } else {
      audio_byte(byte);
    }
    return;
  }
  dle_ = false;
  if (byte == kDle) {
    audio_byte(kDle);
  } else if (byte == kSub) {  // DLE SUB stands for two DLE bytes of audio
    audio_byte(kDle);
    audio_byte(kDle);
  } else {
    int64_t now = loop_.now_us();
    transcript_.add(now, LineSignal::kToModem, kDle);
    transcript_.add(now, LineSignal::kToModem, byte);
    dle_code(byte);
  }
}

void VoiceModem::dle_code(uint8_t code) {
  if (code == kEtx) {
    state_ = State::kDraining;
    if (!play_timer_) play_tick();
    return;
  }
  if (code == kCan) {  // the DTE takes back what the line has not played
    buffer_.clear();
    pieces_.clear();
    check_flow();
    return;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", code);
  note(std::string("an unknown DLE code in the audio: DLE ") + hex + "h (a DLE not doubled?)");
}

void VoiceModem::audio_byte(uint8_t byte) {
  // A tick still waiting past its time (the process was held up) comes first: the line has
  // played on meanwhile, and what it has played by now is out of the buffer before this byte
  // is judged against it.
  if (play_timer_ != 0 && tick_due_us_ < loop_.now_us()) {
    cancel(play_timer_);
    play_tick();
  }
  Call& call = calls_.back();
  if (buffer_.size() >= options_.buffer_bytes) {
    ++call.lost_bytes;
    if (!lost_reported_) {
      lost_reported_ = true;
      note("audio lost: the transmit buffer was full (flow control ignored)");
    }
    return;
  }
  lost_reported_ = false;
  const int64_t now = loop_.now_us();
  const bool was_dry = buffer_.size() < static_cast<size_t>(sample_bytes(format_));
  buffer_.push_back(byte);
  if (!pieces_.empty() && pieces_.back().arrived_us == now) {
    ++pieces_.back().bytes;
  } else {
    pieces_.push_back(Piece{now, 1});
  }
  if (was_dry) {
    // The line starts playing now, or goes on without a break if it is still busy with the
    // audio before.
    const int64_t rate = int64_t{kTelephoneRate} * sample_bytes(format_);
    if (!fed_ || play_anchor_us_ + played_since_anchor_ * kS / rate < now) {
      play_anchor_us_ = now;
      played_since_anchor_ = 0;
    }
    fed_ = true;
    dry_ = false;
    if (play_timer_ == 0) next_tick(now);
  }
  check_flow();
}

void VoiceModem::play_tick() {
  play_timer_ = 0;
  const int64_t now = loop_.now_us();
  const int sb = sample_bytes(format_);
  const int64_t rate = int64_t{kTelephoneRate} * sb;  // bytes a second
  int64_t due = (now - play_anchor_us_) * rate / kS - played_since_anchor_;
  due -= due % sb;
  size_t whole = buffer_.size() - buffer_.size() % sb;
  size_t n = static_cast<size_t>(std::clamp<int64_t>(due, 0, static_cast<int64_t>(whole)));
  play_out(n);
  check_flow();
  const bool dry = buffer_.size() < static_cast<size_t>(sb);
  if (dry && state_ == State::kDraining) {
    buffer_.clear();  // half a sample at the end is dropped
    pieces_.clear();
    state_ = State::kCallUp;
    result("OK");
    std::string held;
    held.swap(held_input_);
    for (char c : held) command_byte(static_cast<uint8_t>(c));
    return;
  }
  if (dry) {
    if (state_ == State::kPlaying && fed_ && !dry_ && due > static_cast<int64_t>(n)) {
      dry_ = true;
      ++calls_.back().underruns;
      note("the transmit buffer ran dry at " + seconds_text(now) + ": DLE u");
      dle_event('u');
    }
    if (dry_ || state_ != State::kPlaying) return;  // the line waits for audio
  }
  next_tick(now);
}

void VoiceModem::next_tick(int64_t now) {
  tick_due_us_ = now + kTickUs;
  play_timer_ = timer(tick_due_us_, [this] { play_tick(); });
}

void VoiceModem::play_out(size_t bytes) {
  Call& call = calls_.back();
  const int64_t rate = int64_t{kTelephoneRate} * sample_bytes(format_);
  Recording& rec = call.recordings.back();
  while (bytes > 0) {
    Piece& p = pieces_.front();
    size_t k = std::min(bytes, p.bytes);
    int64_t played = play_anchor_us_ + played_since_anchor_ * kS / rate;
    if (callee_on_) {
      if (!rec.bursts.empty() && rec.bursts.back().arrived_us == p.arrived_us &&
          rec.bursts.back().offset + rec.bursts.back().bytes == rec.audio.size()) {
        rec.bursts.back().bytes += k;
      } else {
        rec.bursts.push_back(Burst{rec.audio.size(), k, p.arrived_us, played});
      }
      rec.audio.append(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      call.unheard_bytes += k;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(k));
    played_since_anchor_ += static_cast<int64_t>(k);
    p.bytes -= k;
    if (p.bytes == 0) pieces_.pop_front();
    bytes -= k;
  }
}

void VoiceModem::check_flow() {
  if (ifc_dce_ == 0) return;
  const size_t level = buffer_.size();
  if (!flow_held_ && level >= mark_high_ && state_ == State::kPlaying) {
    flow_held_ = true;
    if (ifc_dce_ == 1) put(std::string(1, static_cast<char>(kXoff)));
    check_lines();
  } else if (flow_held_ && level <= mark_low_) {
    flow_held_ = false;
    if (ifc_dce_ == 1) put(std::string(1, static_cast<char>(kXon)));
    check_lines();
  }
}

}  // namespace tarvance
