// Implementation details: a command line ("AT" to CR) is split into basic commands (E0, V1,
// Z, S0=0, &F ...) and extended ones (+NAME, +NAME?, +NAME=?, +NAME=args), the extended ones
// ending at ';'. Each extended command has one handler, looked up by name, that checks the
// modem's state (SIM, network, mode) before anything else and fails with the named error; the
// line stops at the first failure and gives one final result. AT+CMGS leaves the line for text
// entry: after the prompt, bytes go to the message until Ctrl-Z sends it or ESC drops it; the
// send then takes the network's time (one timer, state_timer_) before +CMGS or +CMS ERROR.
// Everything the modem sends goes through one queue put on the wire one character per
// character time at the DTE speed; the listener is only ever called from that timer.
// Unsolicited lines wait while a command line or a message is being entered, as a TA buffers
// them while its link is reserved.

#include "sim/gsm_modem.h"

#include <algorithm>
#include <cstdio>

#include "host/event_loop.h"

namespace tarvance {

namespace {

constexpr int64_t kMs = 1000;
constexpr uint8_t kCr = 13, kLf = 10, kBs = 8, kCtrlZ = 0x1A, kEsc = 0x1B;
constexpr size_t kMaxCommandLine = 256;
constexpr size_t kMaxTextBytes = 1024;  // what the modem holds of a message being typed
constexpr size_t kMaxPduHex = 2 * (12 + 164);
constexpr int kMaxPduOctets = 164;  // the longest SMS-SUBMIT
constexpr size_t kMaxSeptets = 160, kMaxUcs2 = 70;

const char* cme_words(int code) {
  switch (code) {
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 10: return "SIM not inserted";
    case 11: return "SIM PIN required";
    case 12: return "SIM PUK required";
    case 16: return "incorrect password";
    case 30: return "no network service";
    case 50: return "Incorrect parameters";
    default: return "unknown";
  }
}

const char* cms_words(int code) {
  switch (code) {
    case 1: return "Unassigned (unallocated) number";
    case 8: return "Operator determined barring";
    case 10: return "Call barred";
    case 21: return "Short message transfer rejected";
    case 27: return "Destination out of service";
    case 38: return "Network out of order";
    case 41: return "Temporary failure";
    case 42: return "Congestion";
    case 300: return "ME failure";
    case 302: return "operation not allowed";
    case 303: return "operation not supported";
    case 304: return "invalid PDU mode parameter";
    case 305: return "invalid text mode parameter";
    case 310: return "SIM not inserted";
    case 311: return "SIM PIN required";
    case 316: return "SIM PUK required";
    case 321: return "invalid memory index";
    case 322: return "memory full";
    case 330: return "SMSC address unknown";
    case 331: return "no network service";
    case 332: return "network timeout";
    case 340: return "no +CNMA acknowledgement expected";
    default: return "unknown error";
  }
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(upper(static_cast<uint8_t>(c)));
  return s;
}

bool is_hex(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters of the default alphabet's extension table: two septets each.
bool is_extension(char c) { return std::string_view("^{}\\[~]|").find(c) != std::string::npos; }

}  // namespace

GsmModem::GsmModem(EventLoop& loop, GsmModemOptions options)
    : loop_(loop),
      profile_(std::move(options)),
      smsc_(profile_.smsc),
      sim_(profile_.sim),
      reference_(((profile_.first_reference % 256) + 256) % 256),
      dte_speed_(profile_.dte_speed) {
  reset_settings();
  for (const UnsolicitedLine& u : profile_.unsolicited) {
    if (u.when != UnsolicitedLine::When::kAt) continue;
    unsolicited_timers_.push_back(loop_.add_timer(loop_.now_us() + u.at_ms * kMs,
                                                  [this, text = u.text] { unsolicited(text); }));
  }
}

GsmModem::~GsmModem() {
  if (state_timer_ != 0) loop_.cancel_timer(state_timer_);
  for (uint64_t t : unsolicited_timers_) loop_.cancel_timer(t);
}

void GsmModem::reset_settings() {
  echo_ = profile_.echo;
  verbal_ = true;
  quiet_ = false;
  cmee_ = profile_.cmee;
  creg_mode_ = 0;
  text_mode_ = false;
  charset_ = "GSM";
  csmp_ = {17, 167, 0, 0};
  cnmi_ = {0, 0, 0, 0, 0};
}

ModemLines GsmModem::lines() const {
  ModemLines l;
  l.cts = true;
  l.dsr = true;
  return l;
}

// --- Output to the DTE.

int64_t GsmModem::character_us() const {
  return dte_format_.bits_per_character() * 1000000LL / std::max<uint32_t>(dte_speed_, 1);
}

void GsmModem::put(std::string_view bytes) { output_.put(bytes); }

bool GsmModem::read_byte(uint8_t& byte) { return output_.read_byte(byte); }

void GsmModem::verbal_line(const std::string& text) { put("\r\n" + text + "\r\n"); }

// Information text: framed as a result line in verbal mode, ended by CR LF in numeric mode.
void GsmModem::info(const std::string& text) {
  if (verbal_) {
    verbal_line(text);
  } else {
    put(text + "\r\n");
  }
}

void GsmModem::finish(const Outcome& o) {
  if (o.kind == Outcome::Kind::kTextEntry) return;
  if (!quiet_) {
    std::string verbal;
    int numeric = 4;
    auto failure = [&](const char* prefix, int code, const char* words) {
      if (cmee_ == 0) {
        verbal = "ERROR";
      } else {
        verbal = std::string(prefix) + (cmee_ == 1 ? std::to_string(code) : words);
      }
    };
    switch (o.kind) {
      case Outcome::Kind::kOk:
        verbal = "OK";
        numeric = 0;
        break;
      case Outcome::Kind::kError: verbal = "ERROR"; break;
      case Outcome::Kind::kNoCarrier:
        verbal = "NO CARRIER";
        numeric = 3;
        break;
      case Outcome::Kind::kCme: failure("+CME ERROR: ", o.code, cme_words(o.code)); break;
      case Outcome::Kind::kCms: failure("+CMS ERROR: ", o.code, cms_words(o.code)); break;
      case Outcome::Kind::kTextEntry: break;
    }
    if (verbal_) {
      verbal_line(verbal);
    } else if (verbal.starts_with("+")) {
      put(verbal + "\r\n");  // a numbered error stays words in numeric mode
    } else {
      put(std::to_string(numeric) + "\r");
    }
  }
  flush_unsolicited();
}

// --- Unsolicited lines.

void GsmModem::unsolicited(const std::string& text) {
  held_.push_back(text);
  flush_unsolicited();
}

void GsmModem::flush_unsolicited() {
  if (state_ != State::kCommand || in_line_) return;
  for (const std::string& text : held_) verbal_line(text);
  held_.clear();
}

// --- The DTE side.

void GsmModem::set_rts(bool on) {
  if (on == rts_) return;
  rts_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kRts, on);
}

void GsmModem::set_dtr(bool on) {
  if (on == dtr_) return;
  dtr_ = on;
  transcript_.add(loop_.now_us(), LineSignal::kDtr, on);
  if (!on && (state_ == State::kPrompting || state_ == State::kText)) abandon_message();
}

void GsmModem::dte_byte(uint8_t byte) {
  transcript_.add(loop_.now_us(), LineSignal::kToModem, byte);
  bool after_line = just_ended_line_;
  just_ended_line_ = false;
  switch (state_) {
    case State::kCommand:
      if (echo_) put(std::string(1, static_cast<char>(byte)));
      if (after_line && byte == kLf) return;  // the LF of a CR LF line ending
      command_byte(byte);
      break;
    case State::kPrompting:
    case State::kText:
      if (after_line && byte == kLf) {
        if (echo_) put("\n");
        return;
      }
      text_byte(byte);
      break;
    case State::kSending:
    case State::kHung: break;  // the modem is busy with the network and reads nothing
  }
}

void GsmModem::command_byte(uint8_t byte) {
  if (!in_line_) {
    if (upper(last_) == 'A' && upper(byte) == 'T') {
      in_line_ = true;
      line_.clear();
    } else if (upper(last_) == 'A' && byte == '/') {
      byte = 0;  // "A/" repeats; the next 'A' begins afresh
      just_ended_line_ = true;
      execute_line(line_);
    }
    last_ = byte;
    return;
  }
  last_ = byte;
  if (byte == kCr) {
    in_line_ = false;
    last_ = 0;
    just_ended_line_ = true;
    if (line_.size() > kMaxCommandLine) {
      line_.clear();
      finish(error());
      return;
    }
    execute_line(line_);
  } else if (byte == kBs) {
    if (!line_.empty()) line_.pop_back();
  } else if (byte >= 32 && byte < 127 && line_.size() <= kMaxCommandLine) {
    line_ += static_cast<char>(byte);
  }
}

void GsmModem::execute_line(const std::string& line) {
  Outcome o;
  size_t i = 0;
  while (i < line.size() && o.kind == Outcome::Kind::kOk) {
    char c = line[i];
    if (c == ' ' || c == ';') {
      ++i;
    } else if (c == '+' || c == '^' || c == '$' || c == '%') {
      // An extended command runs to the next ';' outside quotes.
      size_t end = i;
      bool quoted = false;
      while (end < line.size() && (quoted || line[end] != ';')) {
        if (line[end] == '"') quoted = !quoted;
        ++end;
      }
      o = extended_command(line.substr(i, end - i));
      i = end;
      if (o.kind == Outcome::Kind::kTextEntry) return;  // the rest of the line is not read
    } else if (!basic_command(line, i, o)) {
      break;
    }
  }
  finish(o);
}

// One basic command at line[i]; false (with the outcome set) when it fails or ends the line.
bool GsmModem::basic_command(const std::string& line, size_t& i, Outcome& o) {
  auto number = [&]() {
    int n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000) {
      n = n * 10 + (line[i++] - '0');
    }
    return n;
  };
  auto fail = [&]() {
    o = error();
    return false;
  };
  uint8_t c = upper(static_cast<uint8_t>(line[i++]));
  switch (c) {
    case 'E':
    case 'V':
    case 'Q': {
      int n = number();
      if (n > 1) return fail();
      (c == 'E' ? echo_ : c == 'V' ? verbal_ : quiet_) = n == 1;
      return true;
    }
    case 'Z':
      number();
      reset_settings();
      return true;
    case '&': {
      if (i >= line.size()) return fail();
      uint8_t what = upper(static_cast<uint8_t>(line[i++]));
      number();
      if (what == 'F') {
        reset_settings();
      } else if (std::string_view("CDKWV").find(static_cast<char>(what)) ==
                 std::string_view::npos) {
        return fail();
      }
      return true;
    }
    case 'I':
      number();
      info("TARVANCE GSM modem simulator");
      return true;
    case 'H':
      number();  // no call to hang up
      return true;
    case 'A':
    case 'D':
      // No data or voice calls are modelled: the call never comes up.
      i = line.size();
      o = Outcome{Outcome::Kind::kNoCarrier};
      return false;
    case 'S': {
      int reg = number();
      if (reg > 255) return fail();
      if (i < line.size() && line[i] == '=') {
        ++i;
        if (number() > 255) return fail();
      } else if (i < line.size() && line[i] == '?') {
        ++i;
        char value[8];
        std::snprintf(value, sizeof value, "%03d",
                      reg == 3   ? 13
                      : reg == 4 ? 10
                      : reg == 5 ? 8
                                 : 0);
        info(value);
      }
      return true;
    }
    case 'B':
    case 'L':
    case 'M':
    case 'N':
    case 'P':
    case 'T':
    case 'W':
    case 'X':
    case 'Y':
      number();  // settings of a data modem: accepted
      return true;
    default: return fail();
  }
}

GsmModem::Outcome GsmModem::extended_command(const std::string& text) {
  Command c;
  size_t i = 1;
  while (i < text.size() && text[i] != '=' && text[i] != '?') ++i;
  c.name = upper(text.substr(0, i));
  std::string rest = text.substr(i);
  if (rest == "?") {
    c.form = Command::Form::kRead;
  } else if (rest == "=?") {
    c.form = Command::Form::kTest;
  } else if (!rest.empty() && rest[0] == '=') {
    c.form = Command::Form::kSet;
    Argument a;
    bool quoted = false;
    for (size_t j = 1; j < rest.size(); ++j) {
      char ch = rest[j];
      if (ch == '"') {
        quoted = !quoted;
        a.quoted = true;
      } else if (ch == ',' && !quoted) {
        c.args.push_back(a);
        a = Argument{};
      } else if (quoted || ch != ' ') {
        a.text += ch;
      }
    }
    if (quoted) return error();  // a string not closed
    c.args.push_back(a);
  } else if (!rest.empty()) {
    return error();
  }
  auto h = handlers().find(c.name);
  if (h == handlers().end()) return error();
  return (this->*(h->second))(c);
}

const std::map<std::string, GsmModem::Handler>& GsmModem::handlers() {
  static const std::map<std::string, Handler> table = {
      {"+CMEE", &GsmModem::cmee},     {"+CPIN", &GsmModem::cpin},
      {"+CREG", &GsmModem::creg},     {"+CSQ", &GsmModem::csq},
      {"+CMGF", &GsmModem::cmgf},     {"+CSCS", &GsmModem::cscs},
      {"+CSMP", &GsmModem::csmp},     {"+CNMI", &GsmModem::cnmi},
      {"+CMGS", &GsmModem::cmgs},     {"+CPMS", &GsmModem::cpms},
      {"+CMGL", &GsmModem::cmgl},     {"+CMGR", &GsmModem::cmgr},
      {"+CMGD", &GsmModem::cmgd},     {"+CSCA", &GsmModem::csca},
      {"+CGSN", &GsmModem::identity}, {"+GSN", &GsmModem::identity},
      {"+CGMI", &GsmModem::identity}, {"+GMI", &GsmModem::identity},
      {"+CGMM", &GsmModem::identity}, {"+GMM", &GsmModem::identity},
      {"+CGMR", &GsmModem::identity}, {"+GMR", &GsmModem::identity},
      {"+CIMI", &GsmModem::cimi},     {"+COPS", &GsmModem::cops},
      {"+CFUN", &GsmModem::cfun},     {"+CPAS", &GsmModem::cpas},
      {"+CLCC", &GsmModem::accepted}, {"+CHUP", &GsmModem::accepted},
      {"+CNMA", &GsmModem::cnma},
  };
  return table;
}

// --- State checks the handlers begin with.

std::optional<GsmModem::Outcome> GsmModem::sim_fault_cme() const {
  switch (sim_) {
    case SimCard::kReady: return std::nullopt;
    case SimCard::kPinNeeded: return failed(CmeError::kSimPinRequired);
    case SimCard::kPukNeeded: return failed(CmeError::kSimPukRequired);
    case SimCard::kMissing: return failed(CmeError::kSimNotInserted);
  }
  return std::nullopt;
}

std::optional<GsmModem::Outcome> GsmModem::sim_fault_cms() const {
  switch (sim_) {
    case SimCard::kReady: return std::nullopt;
    case SimCard::kPinNeeded: return failed(CmsError::kSimPinRequired);
    case SimCard::kPukNeeded: return failed(CmsError::kSimPukRequired);
    case SimCard::kMissing: return failed(CmsError::kSimNotInserted);
  }
  return std::nullopt;
}

bool GsmModem::registered() const {
  return sim_ == SimCard::kReady && (profile_.registration == Registration::kHome ||
                                     profile_.registration == Registration::kRoaming);
}

// --- The handlers.

namespace {

std::string joined(const std::vector<int>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(values[i]);
  }
  return out;
}

}  // namespace

std::optional<int> GsmModem::number_arg(const Command& c, size_t index) {
  if (index >= c.args.size() || c.args[index].quoted || c.args[index].text.empty() ||
      c.args[index].text.size() > 6) {
    return std::nullopt;
  }
  int n = 0;
  for (char ch : c.args[index].text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

GsmModem::Outcome GsmModem::cmee(const Command& c) {
  switch (c.form) {
    case Command::Form::kRead: info("+CMEE: " + std::to_string(cmee_)); return ok();
    case Command::Form::kTest: info("+CMEE: (0-2)"); return ok();
    case Command::Form::kAction: cmee_ = 0; return ok();
    case Command::Form::kSet: break;
  }
  std::optional<int> n = number_arg(c, 0);
  if (!n || *n > 2 || c.args.size() > 1) return failed(CmeError::kIncorrectParameters);
  cmee_ = *n;
  return ok();
}

GsmModem::Outcome GsmModem::cpin(const Command& c) {
  if (sim_ == SimCard::kMissing) return failed(CmeError::kSimNotInserted);
  if (c.form == Command::Form::kTest) return ok();
  if (c.form == Command::Form::kRead) {
    info(sim_ == SimCard::kReady       ? "+CPIN: READY"
         : sim_ == SimCard::kPinNeeded ? "+CPIN: SIM PIN"
                                       : "+CPIN: SIM PUK");
    return ok();
  }
  if (c.form != Command::Form::kSet || c.args.empty()) {
    return failed(CmeError::kIncorrectParameters);
  }
  if (sim_ == SimCard::kReady) return failed(CmeError::kNotAllowed);
  if (sim_ == SimCard::kPukNeeded) return failed(CmeError::kSimPukRequired);
  if (c.args[0].text != profile_.pin || c.args.size() > 1) {
    if (++wrong_pins_ >= 3) sim_ = SimCard::kPukNeeded;
    return failed(CmeError::kIncorrectPassword);
  }
  sim_ = SimCard::kReady;
  wrong_pins_ = 0;
  return ok();
}

GsmModem::Outcome GsmModem::creg(const Command& c) {
  switch (c.form) {
    case Command::Form::kTest: info("+CREG: (0-2)"); return ok();
    case Command::Form::kAction: creg_mode_ = 0; return ok();
    case Command::Form::kRead: {
      int stat = sim_ == SimCard::kReady ? static_cast<int>(profile_.registration) : 0;
      std::string line = "+CREG: " + std::to_string(creg_mode_) + "," + std::to_string(stat);
      if (creg_mode_ == 2 && registered()) line += ",\"00C3\",\"1A2B\"";  // area and cell
      info(line);
      return ok();
    }
    case Command::Form::kSet: break;
  }
  std::optional<int> n = number_arg(c, 0);
  if (!n || *n > 2 || c.args.size() > 1) return failed(CmeError::kIncorrectParameters);
  creg_mode_ = *n;
  return ok();
}

GsmModem::Outcome GsmModem::csq(const Command& c) {
  if (c.form == Command::Form::kTest) {
    info("+CSQ: (0-31,99),(0-7,99)");
    return ok();
  }
  if (c.form != Command::Form::kAction) return error();
  info(registered() ? "+CSQ: " + std::to_string(profile_.signal) + ",99" : "+CSQ: 99,99");
  return ok();
}

GsmModem::Outcome GsmModem::cmgf(const Command& c) {
  switch (c.form) {
    case Command::Form::kRead: info(text_mode_ ? "+CMGF: 1" : "+CMGF: 0"); return ok();
    case Command::Form::kTest:
      info(profile_.text_mode ? "+CMGF: (0,1)" : "+CMGF: (0)");
      return ok();
    case Command::Form::kAction: text_mode_ = false; return ok();
    case Command::Form::kSet: break;
  }
  std::optional<int> n = number_arg(c, 0);
  if (!n || *n > 1 || c.args.size() > 1 || (*n == 1 && !profile_.text_mode)) {
    return failed(CmsError::kNotSupported);
  }
  text_mode_ = *n == 1;
  return ok();
}

GsmModem::Outcome GsmModem::cscs(const Command& c) {
  switch (c.form) {
    case Command::Form::kRead: info("+CSCS: \"" + charset_ + "\""); return ok();
    case Command::Form::kTest: info("+CSCS: (\"GSM\",\"IRA\",\"UCS2\")"); return ok();
    case Command::Form::kAction: charset_ = "GSM"; return ok();
    case Command::Form::kSet: break;
  }
  std::string name = c.args.size() == 1 ? upper(c.args[0].text) : "";
  if (name != "GSM" && name != "IRA" && name != "UCS2") return failed(CmeError::kNotSupported);
  charset_ = name;
  return ok();
}

GsmModem::Outcome GsmModem::csmp(const Command& c) {
  if (c.form == Command::Form::kRead) {
    info("+CSMP: " + joined(csmp_));
    return ok();
  }
  if (c.form != Command::Form::kSet) return ok();
  if (c.args.size() > 4) return failed(CmsError::kInvalidText);
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (c.args[i].text.empty()) continue;  // left as it was
    std::optional<int> n = number_arg(c, i);
    if (!n || *n > 255) return failed(CmsError::kInvalidText);
    csmp_[i] = *n;
  }
  return ok();
}

GsmModem::Outcome GsmModem::cnmi(const Command& c) {
  static const int kMax[5] = {3, 3, 3, 2, 1};
  switch (c.form) {
    case Command::Form::kRead: info("+CNMI: " + joined(cnmi_)); return ok();
    case Command::Form::kTest: info("+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)"); return ok();
    case Command::Form::kAction: return ok();
    case Command::Form::kSet: break;
  }
  if (c.args.size() > 5) return failed(CmsError::kNotSupported);
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (c.args[i].text.empty()) continue;
    std::optional<int> n = number_arg(c, i);
    if (!n || *n > kMax[i]) return failed(CmsError::kNotSupported);
    cnmi_[i] = *n;
  }
  return ok();
}

GsmModem::Outcome GsmModem::cmgs(const Command& c) {
  if (c.form == Command::Form::kTest) return ok();
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  Message m;
  if (text_mode_) {
    // The number as AT+CMGS="<da>"[,<toda>] gives it, in the TE character set.
    std::string number;
    if (c.form != Command::Form::kSet || c.args.empty() || c.args.size() > 2 ||
        !decode_text(c.args[0].text, number) || number.empty()) {
      return failed(CmsError::kInvalidText);
    }
    size_t digits_from = number[0] == '+' ? 1 : 0;
    if (digits_from == number.size() || number.size() > 21 ||
        number.find_first_not_of("0123456789*#", digits_from) != std::string::npos) {
      return failed(CmsError::kInvalidText);
    }
    if (c.args.size() == 2) {
      std::optional<int> toda = number_arg(c, 1);
      if (!toda || *toda < 128 || *toda > 255) return failed(CmsError::kInvalidText);
      if (*toda == 145 && digits_from == 0) number.insert(0, "+");
    }
    m.number = number;
  } else {
    std::optional<int> octets = number_arg(c, 0);
    if (c.form != Command::Form::kSet || c.args.size() != 1 || !octets || *octets < 1 ||
        *octets > kMaxPduOctets) {
      return failed(CmsError::kInvalidPdu);
    }
    m.pdu_octets = *octets;
  }
  if (!profile_.sends.empty()) {
    m.outcome = profile_.sends[std::min<size_t>(sends_begun_, profile_.sends.size() - 1)];
  }
  ++sends_begun_;
  message_ = std::move(m);
  if (message_->outcome.kind == SendOutcome::Kind::kNoPrompt) {
    state_ = State::kText;  // the prompt is lost: what comes is taken all the same
  } else {
    state_ = State::kPrompting;
    state_timer_ = loop_.add_timer(loop_.now_us() + profile_.prompt_ms * kMs, [this] {
      state_timer_ = 0;
      show_prompt();
    });
  }
  return Outcome{Outcome::Kind::kTextEntry};
}

GsmModem::Outcome GsmModem::cpms(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  switch (c.form) {
    case Command::Form::kRead: info("+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20"); return ok();
    case Command::Form::kTest:
      info("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")");
      return ok();
    case Command::Form::kAction: return failed(CmsError::kNotSupported);
    case Command::Form::kSet: break;
  }
  if (c.args.size() > 3) return failed(CmsError::kNotSupported);
  for (const Argument& a : c.args) {
    std::string memory = upper(a.text);
    if (memory != "SM" && memory != "ME" && memory != "MT") return failed(CmsError::kNotSupported);
  }
  // An empty store: nothing has been received.
  info("+CPMS: 0,20,0,20,0,20");
  return ok();
}

GsmModem::Outcome GsmModem::cmgl(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  if (c.form == Command::Form::kTest) {
    info(text_mode_ ? "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")"
                    : "+CMGL: (0-4)");
  }
  return ok();  // the store is empty: no lines
}

GsmModem::Outcome GsmModem::cmgr(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  if (c.form == Command::Form::kTest) return ok();
  return failed(CmsError::kInvalidIndex);  // nothing is stored anywhere
}

GsmModem::Outcome GsmModem::cmgd(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  if (c.form == Command::Form::kTest) info("+CMGD: (),(0-4)");
  return ok();
}

GsmModem::Outcome GsmModem::csca(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cms()) return *f;
  switch (c.form) {
    case Command::Form::kRead:
      info("+CSCA: \"" + smsc_ + "\"," + (smsc_.starts_with("+") ? "145" : "129"));
      return ok();
    case Command::Form::kSet:
      if (c.args.empty() || c.args.size() > 2 || !c.args[0].quoted) {
        return failed(CmsError::kInvalidText);
      }
      smsc_ = c.args[0].text;
      return ok();
    default: return ok();
  }
}

GsmModem::Outcome GsmModem::identity(const Command& c) {
  if (c.form == Command::Form::kTest) return ok();
  if (c.form != Command::Form::kAction) return error();
  const std::string& n = c.name;
  if (n == "+CGSN" || n == "+GSN") {
    info(profile_.imei);
  } else if (n == "+CGMI" || n == "+GMI") {
    info("TARVANCE");
  } else if (n == "+CGMM" || n == "+GMM") {
    info("GSM modem simulator");
  } else {
    info("Revision " TARVANCE_VERSION);
  }
  return ok();
}

GsmModem::Outcome GsmModem::cimi(const Command& c) {
  if (std::optional<Outcome> f = sim_fault_cme()) return *f;
  if (c.form == Command::Form::kTest) return ok();
  if (c.form != Command::Form::kAction) return error();
  info(profile_.imsi);
  return ok();
}

GsmModem::Outcome GsmModem::cops(const Command& c) {
  switch (c.form) {
    case Command::Form::kRead:
      info(registered() ? "+COPS: 0,0,\"TARVANCE\"" : "+COPS: 0");
      return ok();
    case Command::Form::kTest:
      info("+COPS: (2,\"TARVANCE\",\"TARVANCE\",\"00101\"),,(0-4),(0-2)");
      return ok();
    default: return ok();
  }
}

GsmModem::Outcome GsmModem::cfun(const Command& c) {
  if (c.form == Command::Form::kRead) info("+CFUN: 1");
  if (c.form == Command::Form::kTest) info("+CFUN: (0,1,4),(0,1)");
  return ok();
}

GsmModem::Outcome GsmModem::cpas(const Command& c) {
  info(c.form == Command::Form::kTest ? "+CPAS: (0-5)" : "+CPAS: 0");  // ready
  return ok();
}

GsmModem::Outcome GsmModem::accepted(const Command&) { return ok(); }

GsmModem::Outcome GsmModem::cnma(const Command&) { return failed(CmsError::kNoAckExpected); }

// --- Entering and sending a message.

void GsmModem::show_prompt() {
  for (const UnsolicitedLine& u : profile_.unsolicited) {
    if (u.when == UnsolicitedLine::When::kBeforePrompt) verbal_line(u.text);
  }
  state_ = State::kText;
  put(profile_.prompt);
}

void GsmModem::text_byte(uint8_t byte) {
  Message& m = *message_;
  if (byte == kEsc) {
    abandon_message();
    finish(ok());
    return;
  }
  if (byte == kCtrlZ) {
    submit();
    return;
  }
  if (echo_) put(std::string(1, static_cast<char>(byte)));
  if (!text_mode_) {
    if (is_hex(byte)) {
      if (m.body.size() < kMaxPduHex) {
        m.body += static_cast<char>(byte);
      } else {
        m.bad_character = true;
      }
    } else if (byte != kCr && byte != kLf && byte != ' ') {
      m.bad_character = true;
    }
    return;
  }
  if (byte == kCr) {
    // A line break in the message; the modem prompts for the next line.
    m.body += '\n';
    just_ended_line_ = true;
    put(profile_.prompt);
    return;
  }
  if (byte == kBs) {
    if (!m.body.empty()) m.body.pop_back();
    return;
  }
  if (m.body.size() < kMaxTextBytes) {
    m.body += static_cast<char>(byte);
  } else {
    m.bad_character = true;  // longer than any message
  }
}

void GsmModem::abandon_message() {
  if (state_timer_ != 0) loop_.cancel_timer(state_timer_);
  state_timer_ = 0;
  message_.reset();
  state_ = State::kCommand;
}

// A text-mode message or number in the TE character set, as UTF-8; false when it has a
// character that set lacks.
bool GsmModem::decode_text(const std::string& body, std::string& text) const {
  if (charset_ == "UCS2") {
    std::optional<std::string> bytes = sms::from_hex(body);
    if (!bytes || bytes->size() % 2 != 0) return false;
    text = sms::ucs2_utf8(*bytes);
    return true;
  }
  if (charset_ == "IRA") {
    for (char c : body) {
      if (static_cast<uint8_t>(c) >= 0x80) return false;
    }
    text = body;
    return true;
  }
  // "GSM": each byte is a septet of the default alphabet.
  std::vector<uint8_t> septets;
  for (char c : body) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
    septets.push_back(static_cast<uint8_t>(c));
  }
  text = sms::gsm7_utf8(septets);
  return true;
}

void GsmModem::submit() {
  if (state_timer_ != 0) loop_.cancel_timer(state_timer_);
  state_timer_ = 0;
  Message m = std::move(*message_);
  message_.reset();
  state_ = State::kSending;
  std::string number, text;
  std::optional<sms::Part> part;
  std::optional<Outcome> fault;
  bool smsc_given = false;
  if (text_mode_) {
    number = m.number;
    size_t length = 0;
    if (m.bad_character || !decode_text(m.body, text)) {
      fault = failed(CmsError::kInvalidText);
    } else if (charset_ == "UCS2") {
      length = m.body.size() / 4;
    } else {
      for (char ch : m.body) length += charset_ == "IRA" && is_extension(ch) ? 2 : 1;
    }
    bool ucs2_coded = charset_ == "UCS2" && csmp_[3] == 8;
    if (!fault && length > (ucs2_coded ? kMaxUcs2 : kMaxSeptets)) {
      fault = failed(CmsError::kInvalidText);
    }
  } else {
    sms::Submit s;
    std::string why;
    if (m.bad_character || !sms::decode_submit(m.body, m.pdu_octets, s, why)) {
      fault = failed(CmsError::kInvalidPdu);
    } else {
      number = s.number;
      text = s.text;
      part = s.part;
      smsc_given = !s.smsc.empty();
    }
  }
  if (!fault && !registered()) fault = failed(CmsError::kNoNetwork);
  if (!fault && smsc_.empty() && !smsc_given) fault = failed(CmsError::kSmscUnknown);
  if (fault) {
    state_ = State::kCommand;
    finish(*fault);
    return;
  }
  if (m.outcome.kind == SendOutcome::Kind::kNoResult) {
    state_ = State::kHung;
    return;
  }
  int64_t after_ms = m.outcome.after_ms >= 0 ? m.outcome.after_ms : profile_.send_ms;
  SendOutcome outcome = m.outcome;
  state_timer_ =
      loop_.add_timer(loop_.now_us() + after_ms * kMs, [this, outcome, number, text, part] {
        state_timer_ = 0;
        for (const UnsolicitedLine& u : profile_.unsolicited) {
          if (u.when == UnsolicitedLine::When::kBeforeResult) {
            verbal_line(u.text);
          }
        }
        state_ = State::kCommand;
        if (outcome.kind == SendOutcome::Kind::kError) {
          finish(Outcome{Outcome::Kind::kCms, outcome.error});
          return;
        }
        int mr = reference_;
        reference_ = (reference_ + 1) % 256;
        deliver(number, text, part);
        info("+CMGS: " + std::to_string(mr));
        finish(ok());
      });
}

void GsmModem::deliver(const std::string& number, const std::string& text,
                       const std::optional<sms::Part>& part) {
  PhoneText t{number, text, loop_.now_us()};
  if (part && part->total > 1) {
    // The phone shows a message in parts once it has all of them, in their order.
    std::map<int, std::string>& got = parts_[{number, part->reference}];
    got[part->sequence] = text;
    if (static_cast<int>(got.size()) < part->total) return;
    t.text.clear();
    for (const auto& [sequence, piece] : got) t.text += piece;
    parts_.erase({number, part->reference});
  }
  phone_.push_back(t);
  if (phone_listener_) phone_listener_(phone_.back());
}

}  // namespace tarvance
