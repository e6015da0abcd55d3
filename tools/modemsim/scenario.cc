// Implementation details: each line is split into words and quoted texts ('#' outside quotes
// starts a comment). A line that begins with `caller`, `dial` or `incoming` opens a block, and
// the step lines after it (`wait`, `type`, `pause`, `hang-up`) belong to that block's caller
// until the next block opens; indentation is for the reader only. Settings may stand anywhere.
// Every mistake names its line.

#include "tools/modemsim/scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace tarvance::modemsim {

namespace {

// Ringing starts about two seconds after the dial and repeats every six; a modem that
// answers then needs about three seconds to bring the carrier up.
constexpr int64_t kFirstRingMs = 2000;
constexpr int64_t kRingPeriodMs = 6000;
constexpr int64_t kHandshakeMs = 3000;
// Used by Parser::dial() for a `busy` without `after TIME`; a time on the line replaces it.
constexpr int64_t kDefaultBusyMs = 4000;

struct Token {
  std::string text;
  // Tells `"none"` from `none`: several statements insist on quotes, and a line may not begin with
  // a quoted text. A quoted token may have an empty text, a bare word has at least one character.
  bool quoted = false;
};

// Cuts one line into tokens. On failure it returns false with the reason in error, without the
// line number, which parse_scenario() puts in front; tokens may then already hold the words before
// the mistake. A line that is blank or all comment gives true and no tokens.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // The carriage return counts as a blank because parse_scenario() splits at '\n' alone, so a
    // file with CRLF line ends would otherwise carry a '\r' in the last word of each line.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      for (;;) {
        if (i >= line.size()) {
          error = "a text in quotes is not closed";
          return false;
        }
        char d = line[i++];
        // An escaped quote never gets here: the backslash branch below takes both characters at
        // once. So a bare '"' at this point is the closing one.
        if (d == '"') break;
        if (d != '\\') {
          t.text += d;
          continue;
        }
        if (i >= line.size()) {
          error = "a backslash ends the line";
          return false;
        }
        char e = line[i++];
        switch (e) {
          case 'r': t.text += '\r'; break;
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'e': t.text += '\x1b'; break;
          case '\\': t.text += '\\'; break;
          case '"': t.text += '"'; break;
          // Takes exactly two digits, unlike C, where the escape runs on: `\x1b5` is the escape
          // character followed by the digit 5. `\x41` gives 4 * 16 + 1 = 65, an 'A'.
          case 'x': {
            auto hex = [](char h) -> int {
              if (h >= '0' && h <= '9') return h - '0';
              h = static_cast<char>(std::tolower(static_cast<unsigned char>(h)));
              return h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
            };
            // The length test must come first, as it keeps both reads inside the line. With i at
            // the first digit, i + 1 has to be a valid index too.
            if (i + 1 >= line.size() || hex(line[i]) < 0 || hex(line[i + 1]) < 0) {
              error = "\\x needs two hex digits";
              return false;
            }
            t.text += static_cast<char>(hex(line[i]) * 16 + hex(line[i + 1]));
            i += 2;
            break;
          }
          default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      tokens.push_back(std::move(t));
    } else {
      // A bare word also ends at '#' or '"', with no blank needed: `busy#note` yields `busy`, and
      // `ab"cd"` yields two tokens, the second one quoted.
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#' && line[i] != '"') {
        t.text += line[i++];
      }
      tokens.push_back(std::move(t));
    }
  }
  return true;
}

// Reads an unsigned whole number and refuses signs, blanks and the empty string. The limit of nine
// digits keeps the result at 999999999 or less, so callers can cast it to int without loss, and
// since it is never negative many of them check an upper bound alone.
std::optional<int64_t> number_of(const std::string& s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "250ms", "3s", "1.5s".
std::optional<int64_t> time_of(const std::string& s) {
  std::string digits;
  double scale;
  // "ms" has to be tried before "s", since "250ms" ends in 's' as well and would leave "250m",
  // which the digit check refuses. The size tests guarantee that digits is not empty, which
  // front() and back() below depend on.
  if (s.size() > 2 && s.ends_with("ms")) {
    digits = s.substr(0, s.size() - 2);
    scale = 1;
  } else if (s.size() > 1 && s.back() == 's') {
    digits = s.substr(0, s.size() - 1);
    scale = 1000;
  } else {
    return std::nullopt;
  }
  size_t dots = 0;
  for (char c : digits) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // Refuses "1.2.3s", ".5s" and "1.s". Nine characters at most also bound the result: 999999999s
  // is 999999999000 ms, well within int64_t.
  if (dots > 1 || digits.front() == '.' || digits.back() == '.' || digits.size() > 9) {
    return std::nullopt;
  }
  // Rounds instead of cutting off, so a product that falls a hair short of a whole millisecond in
  // binary is not one too small. "1.5s" gives 1.5 * 1000 = 1500, and "2.7ms" gives 3.
  return static_cast<int64_t>(std::llround(std::stod(digits) * scale));
}

// Brings a number to the form in which numbers are compared: "555-0100" becomes "5550100". The
// parser applies it to the numbers in the rules and the dial plans to the number dialled, so
// punctuation on either side makes no difference. Without a digit the result is empty.
std::string digits_of(const std::string& number) {
  std::string d;
  for (char c : number) {
    if (c >= '0' && c <= '9') d += c;
  }
  return d;
}

// The register's name, "S7", built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) of
// a literal added to a temporary string.
std::string s_register(int n) {
  std::string name = "S";
  name += std::to_string(n);
  return name;
}

// The settings after `modem`, in AT command letters: E V Q with 0 or 1, S0 S2 S7 S12 with
// "=value", &C and &D with a digit; an "AT" in front is allowed.
bool apply_settings(std::string s, HayesModemOptions& m, std::string& error) {
  // Case is levelled first, so the comparisons below need capitals alone. The string comes from
  // Parser::line() with the words already joined: `modem at e0 v1` arrives as "ate0v1". Settings
  // take effect as they are read, so those ahead of a mistake are already in m when this returns
  // false.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t i = s.starts_with("AT") ? 2 : 0;
  // Reads digits at i and moves i past them; no digit at all gives nullopt and leaves i where it
  // was. It stops after four digits so that n cannot overflow. A fifth is then taken for the next
  // setting and refused: `S7=00060` reads 6 and fails on the last 0.
  auto number = [&]() -> std::optional<int> {
    size_t start = i;
    int n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 4) {
      n = n * 10 + (s[i++] - '0');
    }
    if (i == start) return std::nullopt;
    return n;
  };
  while (i < s.size()) {
    char c = s[i++];
    std::string what(1, c);
    if (c == '&') {
      if (i >= s.size()) {
        error = "& needs a letter";
        return false;
      }
      what += s[i++];
    }
    if (what == "S") {
      std::optional<int> reg = number();
      if (!reg || i >= s.size() || s[i] != '=') {
        error = "S registers are set as Sn=value";
        return false;
      }
      ++i;
      std::optional<int> value = number();
      if (!value || *value > 255) {
        error = s_register(*reg) + " needs a value from 0 to 255";
        return false;
      }
      // The check above has held the value to 255, so the cast to eight bits loses nothing.
      uint8_t v = static_cast<uint8_t>(*value);
      switch (*reg) {
        case 0: m.auto_answer_rings = v; break;
        case 2: m.escape_char = v; break;
        case 7: m.carrier_wait_s = v; break;
        case 12: m.guard_time = v; break;
        default:
          error = s_register(*reg) + " cannot be set here (S0, S2, S7 and S12 can)";
          return false;
      }
      continue;
    }
    // A letter without a digit means 0, as in AT commands: `E` is the same as `E0` and turns the
    // echo off. The digits are read before the letter is known, so a wrong letter is reported
    // together with its number.
    std::optional<int> n = number();
    int v = n.value_or(0);
    if (what == "E" && v <= 1) {
      m.echo = v == 1;
    } else if (what == "V" && v <= 1) {
      m.verbal = v == 1;
    } else if (what == "Q" && v <= 1) {
      m.quiet = v == 1;
    } else if (what == "&C" && v <= 1) {
      m.dcd_follows_carrier = v == 1;
    } else if (what == "&D" && v <= 2) {
      // &D0 ignores DTR, &D1 goes to command mode and &D2 hangs up; the condition above has ruled
      // out anything higher.
      m.dtr_policy = v == 0 ? DtrPolicy::kIgnore
                            : v == 1 ? DtrPolicy::kCommandMode : DtrPolicy::kHangUp;
    } else {
      error = "unknown modem setting " + what + std::to_string(v) +
              " (E, V, Q, S0, S2, S7, S12, &C and &D are known)";
      return false;
    }
  }
  return true;
}

// --- The GSM modem's statements: `gsm` and what follows it.

std::optional<SendOutcome> send_outcome(const std::vector<Token>& t, std::string& error) {
  // gsm send delivered [after TIME] | error N [after TIME] | no-prompt | no-result
  SendOutcome o;
  // Index of the token where `after TIME` would begin. It is 3 for `gsm send delivered after 3s`,
  // and becomes 4 for `gsm send error 500 after 3s`, where the error number takes up one more
  // word.
  size_t i = 3;
  const std::string what = t.size() > 2 ? t[2].text : "";
  if (what == "delivered") {
    o.kind = SendOutcome::Kind::kDelivered;
  } else if (what == "error" && t.size() > 3 && number_of(t[3].text) &&
             *number_of(t[3].text) <= 511) {
    o.kind = SendOutcome::Kind::kError;
    o.error = static_cast<int>(*number_of(t[3].text));
    i = 4;
  } else if (what == "no-prompt" && t.size() == 3) {
    // This outcome and no-result take no time, so they demand exactly three words and return
    // before the `after` part is looked at.
    o.kind = SendOutcome::Kind::kNoPrompt;
    return o;
  } else if (what == "no-result" && t.size() == 3) {
    o.kind = SendOutcome::Kind::kNoResult;
    return o;
  } else {
    error =
        "gsm send is delivered [after TIME], error N [after TIME] (N up to 511), "
        "no-prompt or no-result";
    return std::nullopt;
  }
  // Nothing follows the outcome, so after_ms keeps the default of SendOutcome. Otherwise exactly
  // two more words must follow, `after` and a time.
  if (t.size() == i) return o;
  std::optional<int64_t> ms;
  if (t.size() != i + 2 || t[i].text != "after" || !(ms = time_of(t[i + 1].text))) {
    error = "gsm send " + what + " may end with \"after\" and a time such as 3s";
    return std::nullopt;
  }
  o.after_ms = *ms;
  return o;
}

// Handles one statement, with `gsm` in t[0] and the keyword in t[1]. Each branch checks the count
// of words as well as their content, so surplus words are a mistake and not ignored. Repeating a
// setting replaces the earlier value, while `send` and `unsolicited` add to their lists in the
// order of the lines.
bool gsm_statement(const std::vector<Token>& t, GsmModemOptions& g, std::string& error) {
  if (t.size() == 1) return true;  // `gsm` alone: a GSM modem as it comes
  const std::string& k = t[1].text;
  // A missing third word reads as an empty string, which number_of(), time_of() and the word
  // comparisons below all refuse, so v can be tested before the size is.
  const std::string v = t.size() > 2 ? t[2].text : "";
  if (k == "echo") {
    if (t.size() != 3 || (v != "on" && v != "off")) {
      error = "gsm echo is on or off";
      return false;
    }
    g.echo = v == "on";
  } else if (k == "cmee") {
    std::optional<int64_t> n = number_of(v);
    if (t.size() != 3 || !n || *n > 2) {
      error = "gsm cmee is 0, 1 or 2";
      return false;
    }
    g.cmee = static_cast<int>(*n);
  } else if (k == "pdu-only") {
    if (t.size() != 2) {
      error = "gsm pdu-only stands alone";
      return false;
    }
    g.text_mode = false;
  } else if (k == "sim") {
    if (v == "ready" && t.size() == 3) {
      g.sim = SimCard::kReady;
    } else if (v == "pin" && t.size() == 4 && t[3].quoted && !t[3].text.empty()) {
      // The PIN must be in quotes; it is kept as text, so leading zeros survive.
      g.sim = SimCard::kPinNeeded;
      g.pin = t[3].text;
    } else if (v == "puk" && t.size() == 3) {
      g.sim = SimCard::kPukNeeded;
    } else if (v == "none" && t.size() == 3) {
      g.sim = SimCard::kMissing;
    } else {
      error = "gsm sim is ready, pin \"PIN\", puk or none";
      return false;
    }
  } else if (k == "network") {
    static const std::pair<const char*, Registration> kNames[] = {
        {"home", Registration::kHome},
        {"roaming", Registration::kRoaming},
        {"searching", Registration::kSearching},
        {"denied", Registration::kDenied},
        {"none", Registration::kNotRegistered}};
    bool found = false;
    for (const auto& [name, r] : kNames) {
      // The size is tested along with the name, so `gsm network home now` finds nothing and ends
      // in the same message as an unknown name.
      if (v == name && t.size() == 3) {
        g.registration = r;
        found = true;
      }
    }
    if (!found) {
      error = "gsm network is home, roaming, searching, denied or none";
      return false;
    }
  } else if (k == "signal") {
    std::optional<int64_t> n = number_of(v);
    if (t.size() != 3 || !n || *n > 31) {
      error = "gsm signal is 0 to 31 (the <rssi> of +CSQ)";
      return false;
    }
    g.signal = static_cast<int>(*n);
  } else if (k == "prompt") {
    if (t.size() != 3 || !t[2].quoted || t[2].text.empty()) {
      error = "gsm prompt needs the prompt in quotes, such as \"\\r\\n> \"";
      return false;
    }
    g.prompt = t[2].text;
  } else if (k == "prompt-time" || k == "send-time") {
    std::optional<int64_t> ms = time_of(v);
    if (t.size() != 3 || !ms) {
      error = "gsm " + k + " needs a time such as 2s";
      return false;
    }
    (k == "prompt-time" ? g.prompt_ms : g.send_ms) = *ms;
  } else if (k == "first-reference") {
    std::optional<int64_t> n = number_of(v);
    if (t.size() != 3 || !n || *n > 255) {
      error = "gsm first-reference is 0 to 255";
      return false;
    }
    g.first_reference = static_cast<int>(*n);
  } else if (k == "smsc") {
    // The quoted form is tried first, so `"none"` in quotes is stored as the number's text while
    // the bare word none clears it.
    if (t.size() == 3 && t[2].quoted && !t[2].text.empty()) {
      g.smsc = t[2].text;
    } else if (t.size() == 3 && v == "none") {
      g.smsc.clear();
    } else {
      error = "gsm smsc is the service centre's number in quotes, or none";
      return false;
    }
  } else if (k == "send") {
    // Each `gsm send` line adds one outcome. send_outcome() has already filled in error when it
    // returns nothing.
    std::optional<SendOutcome> o = send_outcome(t, error);
    if (!o) return false;
    g.sends.push_back(*o);
  } else if (k == "unsolicited") {
    UnsolicitedLine u;
    std::optional<int64_t> ms;
    // All three forms have five tokens: `gsm unsolicited "TEXT" at 5s`, `... before prompt` and
    // `... before result`. With ok false, t[3] and t[4] are never read, which matters because they
    // may not exist.
    bool ok = t.size() == 5 && t[2].quoted && !t[2].text.empty();
    if (ok && t[3].text == "at" && (ms = time_of(t[4].text))) {
      u.when = UnsolicitedLine::When::kAt;
      u.at_ms = *ms;
    } else if (ok && t[3].text == "before" && t[4].text == "prompt") {
      u.when = UnsolicitedLine::When::kBeforePrompt;
    } else if (ok && t[3].text == "before" && t[4].text == "result") {
      u.when = UnsolicitedLine::When::kBeforeResult;
    } else {
      error =
          "gsm unsolicited needs the line in quotes, then at TIME, before prompt or "
          "before result";
      return false;
    }
    u.text = t[2].text;
    g.unsolicited.push_back(std::move(u));
  } else {
    error = "unknown gsm statement \"" + k +
            "\" (echo, cmee, pdu-only, sim, network, signal, prompt, prompt-time, send-time, "
            "first-reference, smsc, send and unsolicited are known)";
    return false;
  }
  return true;
}

// --- The voice modem's statements.

class VoiceParser {
 public:
  // Writes straight into v, which must outlive the parser.
  explicit VoiceParser(VoiceScenario& v) : v_(v) {}

  // Parser::line() asks this before it hands a line over. The list has to agree with line() below,
  // which treats whatever its branches don't recognise as a voice-call: a keyword added here
  // without a branch there would be parsed as one.
  static bool owns(const std::string& keyword) {
    for (const char* k : {"voice-modem", "voice-formats", "touch-tones", "ringing-results",
                          "voice-buffer", "voice-call", "press", "hangs-up"}) {
      if (keyword == k) return true;
    }
    return false;
  }
  /// Another block has begun: the steps that follow are no longer a voice-call's.
  void other_statement() { callee_ = nullptr; }

  // Needs at least one token, as Parser::line() ensures. The copy into w drops the quoted flag, so
  // in voice statements a word counts the same with or without quotes.
  bool line(const std::vector<Token>& t, std::string& error) {
    std::vector<std::string> w;
    for (const Token& token : t) w.push_back(token.text);
    const std::string& k = w[0];
    // The steps have to be taken out before callee_ is cleared, since they need it; each other
    // voice statement ends the block of the voice-call before it.
    if (k == "press" || k == "hangs-up") return step(w, error);
    callee_ = nullptr;
    VoiceModemOptions& m = v_.modem;
    if (k == "voice-modem") {
      if (w.size() > 2 || (w.size() == 2 && w[1] != "no-voice")) {
        error = "voice-modem stands alone, or is followed by no-voice";
        return false;
      }
      // Set for `voice-modem no-voice` too; that form differs in m.voice alone.
      v_.chosen = true;
      m.voice = w.size() == 1;
      return true;
    }
    if (k == "voice-formats") {
      size_t i = 1;
      // Each voice-formats line decides the style afresh: it is kV253 unless `vendor` is the first
      // word.
      m.vsm_style = VsmStyle::kV253;
      if (i < w.size() && w[i] == "vendor") {
        m.vsm_style = VsmStyle::kVendor;
        ++i;
      }
      std::vector<SampleFormat> formats;
      for (; i < w.size(); ++i) {
        if (w[i] == "8-bit") {
          formats.push_back(SampleFormat::kLinear8);
        } else if (w[i] == "16-bit") {
          formats.push_back(SampleFormat::kLinear16);
        } else if (w[i] == "u-law") {
          formats.push_back(SampleFormat::kMulaw);
        } else {
          error = "voice-formats lists 8-bit, 16-bit and u-law (after vendor, maybe)";
          return false;
        }
      }
      // With no format named the present list stays, so `voice-formats vendor` changes the style
      // and nothing else.
      if (!formats.empty()) m.formats = formats;
      return true;
    }
    if (k == "touch-tones") {
      if (w.size() == 2 && (w[1] == "framed" || w[1] == "plain")) {
        m.dtmf_style = w[1] == "plain" ? DtmfStyle::kPlain : DtmfStyle::kFramed;
        return true;
      }
      error = "touch-tones is framed or plain";
      return false;
    }
    if (k == "ringing-results") {
      if (w.size() != 1) {
        error = "ringing-results stands alone on its line";
        return false;
      }
      m.ringing_results = true;
      return true;
    }
    if (k == "voice-buffer") {
      std::optional<int64_t> bytes;
      if (w.size() != 2 || !(bytes = number_of(w[1])) || *bytes < 64 || *bytes > 65536) {
        error = "voice-buffer needs 64 to 65536 bytes";
        return false;
      }
      m.buffer_bytes = static_cast<size_t>(*bytes);
      return true;
    }
    return call(w, error);
  }

 private:
  bool call(const std::vector<std::string>& w, std::string& error) {
    if (w.size() < 3) {
      error = "voice-call needs a number (or *) and what it does";
      return false;
    }
    // The star is kept as it is, because digits_of() would turn it into an empty string, which is
    // refused below.
    std::string number = w[1] == "*" ? "*" : digits_of(w[1]);
    if (number.empty()) {
      error = "voice-call needs a number with digits in it, or *";
      return false;
    }
    using K = VoiceCallee::Kind;
    std::vector<std::string> rest(w.begin() + 2, w.end());
    VoiceCallee c;
    // "... after N ringback(s)" at the end of answers, silence and quiet.
    auto ringbacks = [&](size_t from) {
      // from is the index in rest at which `after` may stand. `answers after 3 ringbacks` has four
      // words, 1 + 3, and sets 3. With nothing there the callee's default count stays. Zero is
      // accepted, 21 is not.
      if (rest.size() == from) return true;
      std::optional<int64_t> n;
      if (rest.size() == from + 3 && rest[from] == "after" && (n = number_of(rest[from + 1])) &&
          *n <= 20 && (rest[from + 2] == "ringbacks" || rest[from + 2] == "ringback")) {
        c.ringbacks = static_cast<int>(*n);
        return true;
      }
      return false;
    };
    bool ok = true;
    const std::string& what = rest[0];
    if (what == "answers" || what == "silence" || what == "quiet") {
      c.kind = what == "answers" ? K::kAnswers : what == "silence" ? K::kSilence : K::kQuiet;
      ok = ringbacks(1);
    } else if (what == "busy-tone") {
      c.kind = K::kBusyTone;
      ok = rest.size() == 1;
    } else if (what == "busy") {
      c.kind = K::kBusy;
      std::optional<int64_t> ms;
      if (rest.size() == 3 && rest[1] == "after" && (ms = time_of(rest[2]))) {
        c.busy_after_ms = *ms;
      } else {
        ok = rest.size() == 1;
      }
    } else if (rest == std::vector<std::string>{"no", "answer"}) {
      c.kind = K::kNoAnswer;
    } else if (rest == std::vector<std::string>{"no", "dial", "tone"}) {
      c.kind = K::kNoDialTone;
    } else {
      ok = false;
    }
    if (!ok) {
      error =
          "a voice call answers [after N ringbacks], is busy [after TIME], has no answer "
          "or no dial tone, or gives a busy-tone, silence or quiet [after N ringbacks]";
      return false;
    }
    VoiceCallRule* rule = nullptr;
    // A number named again adds a callee to its existing rule and does not open a second one. That
    // is how a scenario gives several calls to one number different endings, which
    // VoiceDialPlan::next() hands out in order.
    for (VoiceCallRule& r : v_.calls) {
      if (r.number == number) rule = &r;
    }
    if (rule == nullptr) {
      v_.calls.push_back(VoiceCallRule{number, {}});
      // The address is taken after push_back(), which may move the elements.
      rule = &v_.calls.back();
    }
    rule->callees.push_back(c);
    // Points at the stored copy and not at c, so that the `press` and `hangs-up` lines that follow
    // change the scenario itself. For the other kinds callee_ stays null and step() refuses such
    // lines.
    if (c.kind == K::kAnswers) callee_ = &rule->callees.back();
    return true;
  }

  // press KEYS after TIME | hangs-up after TIME with busy-tone|loop-break|silence
  bool step(const std::vector<std::string>& w, std::string& error) {
    if (callee_ == nullptr) {
      error = w[0] + " belongs under a voice-call that answers";
      return false;
    }
    if (w[0] == "press") {
      std::optional<int64_t> ms;
      // Keys with a '#' need quotes in the scenario, as a bare '#' starts a comment and cuts the
      // line short. Small letters a to d are refused.
      bool keys_ok = w.size() == 4 && !w[1].empty() &&
                     w[1].find_first_not_of("0123456789*#ABCD") == std::string::npos;
      if (!keys_ok || w[2] != "after" || !(ms = time_of(w[3]))) {
        error = "press needs the keys (0-9, *, #, A-D), then after and a time";
        return false;
      }
      callee_->presses_after(w[1], *ms);
      return true;
    }
    using L = VoiceCallee::Leaves;
    std::optional<int64_t> ms;
    std::optional<L> how;
    // how is set solely inside this branch, so a value in how implies one in ms, and both can be
    // read at the end. An unknown last word leaves how empty and leads to the same error as a
    // wrong shape.
    if (w.size() == 5 && w[1] == "after" && (ms = time_of(w[2])) && w[3] == "with") {
      if (w[4] == "busy-tone") how = L::kBusyTone;
      if (w[4] == "loop-break") how = L::kLoopBreak;
      if (w[4] == "silence") how = L::kSilence;
    }
    if (!how) {
      error = "hangs-up needs after, a time, then with busy-tone, loop-break or silence";
      return false;
    }
    callee_->hangs_up_after(*ms, *how);
    return true;
  }

  VoiceScenario& v_;
  // The callee that `press` and `hangs-up` apply to, or null when no answering voice-call is open.
  // It points into a vector that call() enlarges, so line() clears it before any new callee is
  // added; keep that order.
  VoiceCallee* callee_ = nullptr;
};

class Parser {
 public:
  // Both this parser and voice_ fill s directly, so s must outlive them and must not be moved
  // while lines are still being read.
  explicit Parser(Scenario& s) : s_(s), voice_(s.voice) {}

  bool line(std::vector<Token> t, std::string& error) {
    // A blank or comment line changes nothing, so it doesn't end a block.
    if (t.empty()) return true;
    if (t[0].quoted) {
      error = "a line begins with a keyword, not a text in quotes";
      return false;
    }
    const std::string& k = t[0].text;
    // Returns before first_hayes_line is touched, so that parse_scenario() can tell afterwards
    // whether both sorts of statement occurred.
    if (k == "gsm") return gsm_line(t, error);
    if (first_hayes_line == 0) first_hayes_line = line_number;
    if (VoiceParser::owns(k)) {
      // A voice statement ends the open caller block, just as voice_.other_statement() below ends
      // an open voice-call. Thus at most one of the two parsers has a target for steps.
      target_ = nullptr;
      return voice_.line(t, error);
    }
    // Has to come before target_ is cleared, because the step goes to that target.
    if (k == "wait" || k == "type" || k == "pause" || k == "hang-up") return step(t, error);
    voice_.other_statement();
    // Any statement that gets this far ends the open block, settings included: a `wait` that
    // follows a `modem` line has no target, and step() refuses it.
    target_ = nullptr;
    if (k == "modem") {
      std::string all;
      for (size_t i = 1; i < t.size(); ++i) all += t[i].text;
      return apply_settings(all, s_.modem, error);
    }
    if (k == "connect") {
      std::optional<int64_t> code;
      if (t.size() != 3 || !t[1].quoted || !(code = number_of(t[2].text))) {
        error = "connect needs the verbal result in quotes and its numeric code";
        return false;
      }
      s_.modem.connect_text = t[1].text;
      s_.modem.connect_code = static_cast<int>(*code);
      return true;
    }
    if (k == "numeric") {
      const std::string v = t.size() == 2 ? t[1].text : "";
      if (v == "digits-cr") {
        s_.modem.numeric_framing = NumericFraming::kDigitsCr;
      } else if (v == "crlf") {
        s_.modem.numeric_framing = NumericFraming::kCrLf;
      } else if (v == "padded") {
        s_.modem.numeric_framing = NumericFraming::kPaddedCrLf;
      } else {
        error = "numeric is digits-cr, crlf or padded";
        return false;
      }
      return true;
    }
    if (k == "unanswered") {
      // The text has to be one token, which in practice means quotes: a bare `NO ANSWER` makes
      // three tokens with the keyword and is refused.
      if (t.size() == 2 && t[1].text == "NO CARRIER") {
        s_.modem.reports_no_answer = false;
      } else if (t.size() == 2 && t[1].text == "NO ANSWER") {
        s_.modem.reports_no_answer = true;
      } else {
        error = "unanswered is \"NO CARRIER\" or \"NO ANSWER\"";
        return false;
      }
      return true;
    }
    if (k == "line-speed") {
      std::optional<int64_t> speed, buffer;
      bool ok = t.size() >= 2 && (speed = number_of(t[1].text)) && *speed <= 1000000;
      // Either two words, or four with `buffer` third; any other count fails. Without a buffer
      // size, line_buffer is left as it was.
      if (ok && t.size() == 4 && t[2].text == "buffer") {
        buffer = number_of(t[3].text);
        ok = buffer && *buffer >= 8 && *buffer <= 65536;
      } else if (t.size() != 2) {
        ok = false;
      }
      if (!ok) {
        error = "line-speed needs bits a second (0: as fast as the port), then maybe "
                "\"buffer\" and 8 to 65536 bytes";
        return false;
      }
      s_.modem.line_speed = static_cast<uint32_t>(*speed);
      if (buffer) s_.modem.line_buffer = static_cast<size_t>(*buffer);
      return true;
    }
    // The settings that take one time.
    for (auto [name, setting] : {std::pair{"answer-time", &HayesModemOptions::answer_ms},
                                 std::pair{"dcd-delay", &HayesModemOptions::dcd_delay_ms}}) {
      if (k != name) continue;
      std::optional<int64_t> ms;
      if (t.size() != 2 || !(ms = time_of(t[1].text))) {
        error = std::string(name) + " needs a time such as 3s";
        return false;
      }
      s_.modem.*setting = *ms;
      return true;
    }
    if (k == "on-hook") {
      if (t.size() != 1) {
        error = "on-hook stands alone on its line";
        return false;
      }
      s_.modem.online_at_start = false;
      return true;
    }
    if (k == "caller") {
      if (t.size() != 1) {
        error = "caller stands alone on its line; its steps follow";
        return false;
      }
      // A second `caller` line starts an empty script again and drops the steps of the first.
      s_.modem.caller = CallerScript();
      target_ = &s_.modem.caller;
      return true;
    }
    if (k == "dial") return dial(t, error);
    if (k == "incoming") return incoming(t, error);
    error = "unknown keyword \"" + k + "\"";
    return false;
  }

  // Set by parse_scenario() before each line and counted from 1, so 0 in the two fields below can
  // mean that no such statement was seen. Dial outcomes and incoming calls keep a copy of it.
  int line_number = 0;
  int first_hayes_line = 0;  // the first statement that is not a `gsm` one (voice ones too)
  int first_gsm_line = 0;

 private:
  bool gsm_line(const std::vector<Token>& t, std::string& error) {
    // The first gsm statement creates the options with their defaults, so a scenario without one
    // leaves s_.gsm empty; later statements change the same options.
    if (!s_.gsm) {
      s_.gsm = GsmModemOptions{};
      first_gsm_line = line_number;
    }
    return gsm_statement(t, *s_.gsm, error);
  }

  bool step(const std::vector<Token>& t, std::string& error) {
    if (target_ == nullptr) {
      error = t[0].text + " belongs under caller, incoming, or a dial that answers or rings";
      return false;
    }
    const std::string& k = t[0].text;
    if (k == "wait") {
      if (t.size() != 2 || !t[1].quoted || t[1].text.empty()) {
        error = "wait needs the text to wait for, in quotes";
        return false;
      }
      target_->wait_for(t[1].text);
    } else if (k == "type") {
      // The gap is 100 ms unless `every TIME` replaces it. A bad time empties gap but also clears
      // ok, so the function returns before gap is read. Unlike `wait`, `type` accepts an empty
      // text.
      std::optional<int64_t> gap = 100;
      bool ok = t.size() >= 2 && t[1].quoted;
      if (ok && t.size() == 4 && t[2].text == "every") {
        gap = time_of(t[3].text);
        ok = gap.has_value();
      } else if (t.size() != 2) {
        ok = false;
      }
      if (!ok) {
        error = "type needs the text in quotes, then maybe \"every\" and a time";
        return false;
      }
      target_->type(t[1].text, *gap);
    } else if (k == "pause") {
      std::optional<int64_t> ms;
      if (t.size() != 2 || !(ms = time_of(t[1].text))) {
        error = "pause needs a time such as 2s or 500ms";
        return false;
      }
      target_->pause(*ms);
    } else {
      // line() passes on four keywords, so what is left here is hang-up.
      if (t.size() != 1) {
        error = "hang-up takes nothing after it";
        return false;
      }
      target_->hang_up();
    }
    return true;
  }

  bool dial(const std::vector<Token>& t, std::string& error) {
    if (t.size() < 3 || t[1].quoted) {
      error = "dial needs a number (or *) and what it does";
      return false;
    }
    std::string number = t[1].text == "*" ? "*" : digits_of(t[1].text);
    if (number.empty()) {
      error = "dial needs a number with digits in it, or *";
      return false;
    }
    DialOutcome o;
    o.line = line_number;
    std::vector<std::string> w;
    for (size_t i = 2; i < t.size(); ++i) w.push_back(t[i].text);
    // Compares the words after the number with a pattern in which "N" stands for any one word.
    // `busy after 3s` fits {"busy", "after", "N"}, and so does `busy after lunch`; the branch that
    // uses the word must check it.
    auto is = [&](std::initializer_list<const char*> words) {
      if (w.size() != words.size()) return false;
      size_t i = 0;
      for (const char* word : words) {
        if (w[i] != word && std::string(word) != "N") return false;
        ++i;
      }
      return true;
    };
    if (is({"answers"})) {
      o.kind = DialOutcome::Kind::kAnswers;
    } else if (is({"answers", "after", "N", "ring"}) || is({"answers", "after", "N", "rings"})) {
      o.kind = DialOutcome::Kind::kAnswers;
      std::optional<int64_t> n = number_of(w[2]);
      // The lower limit matters to far_end_of(), which counts the ring periods as rings - 1.
      if (!n || *n < 1 || *n > 20) {
        error = "answers after 1 to 20 rings";
        return false;
      }
      o.rings = static_cast<int>(*n);
    } else if (is({"rings"})) {
      o.kind = DialOutcome::Kind::kRings;
    } else if (is({"busy"}) || is({"busy", "after", "N"})) {
      o.kind = DialOutcome::Kind::kBusy;
      o.after_ms = kDefaultBusyMs;
      if (w.size() == 3) {
        std::optional<int64_t> ms = time_of(w[2]);
        if (!ms) {
          error = "busy after needs a time such as 3s";
          return false;
        }
        o.after_ms = *ms;
      }
    } else if (is({"no", "answer"})) {
      o.kind = DialOutcome::Kind::kNoAnswer;
    } else if (is({"no", "dial", "tone"})) {
      o.kind = DialOutcome::Kind::kNoDialTone;
    } else {
      error = "a dialled number answers [after N rings], rings, is busy [after TIME], has "
              "no answer or no dial tone";
      return false;
    }
    DialRule* rule = nullptr;
    // Outcomes for the same number are gathered in one rule, in the order of the lines, and
    // DialPlan::next() works through them call by call. Since no second rule is made, each number
    // occurs once in the list.
    for (DialRule& r : s_.dials) {
      if (r.number == number) rule = &r;
    }
    if (rule == nullptr) {
      s_.dials.push_back(DialRule{number, {}});
      rule = &s_.dials.back();
    }
    rule->outcomes.push_back(std::move(o));
    // These two kinds have a caller who can act, so steps may follow. After the others target_
    // remains null, as line() left it, and a step is a mistake.
    if (rule->outcomes.back().kind == DialOutcome::Kind::kAnswers ||
        rule->outcomes.back().kind == DialOutcome::Kind::kRings) {
      target_ = &rule->outcomes.back().caller;
    }
    return true;
  }

  // Takes its own copy of the tokens because it cuts the caller-id off the end.
  bool incoming(std::vector<Token> t, std::string& error) {
    IncomingRule r;
    r.line = line_number;
    // The last two words are dealt with first, so the rest can be parsed as if caller-id did not
    // exist. `incoming at 5s gives up after 20s caller-id "5550100"` leaves six words in w: two
    // used for the start, four for giving up.
    if (t.size() >= 3 && t[t.size() - 2].text == "caller-id" && !t[t.size() - 2].quoted) {
      if (!t.back().quoted || t.back().text.empty()) {
        error = "caller-id needs the caller's number in quotes";
        return false;
      }
      r.call.caller_id = t.back().text;
      t.resize(t.size() - 2);
    }
    std::vector<std::string> w;
    for (size_t i = 1; i < t.size(); ++i) w.push_back(t[i].text);
    size_t used = 0;
    std::optional<int64_t> ms;
    if (w.size() >= 2 && w[0] == "at" && (ms = time_of(w[1]))) {
      r.from = IncomingRule::From::kStart;
      used = 2;
    } else if (w.size() >= 3 && (ms = time_of(w[0])) && w[1] == "after" && w[2] == "hang-up") {
      r.from = IncomingRule::From::kHangUp;
      used = 3;
    } else {
      error = "incoming at TIME, or incoming TIME after hang-up";
      return false;
    }
    // Must be stored before the next condition, which reuses ms for the time to give up.
    r.at_ms = *ms;
    if (w.size() == used + 4 && w[used] == "gives" && w[used + 1] == "up" &&
        w[used + 2] == "after" && (ms = time_of(w[used + 3]))) {
      r.call.gives_up_after_ms = *ms;
    } else if (w.size() != used) {
      error = "an incoming call may end with \"gives up after TIME\", then caller-id \"NUMBER\"";
      return false;
    }
    s_.incoming.push_back(std::move(r));
    target_ = &s_.incoming.back().call.caller;
    return true;
  }

  Scenario& s_;
  // The script that step lines add to, or null outside a block. It points into s_, for dials and
  // incoming calls into vectors that grow, so line() clears it before another element can be
  // added.
  CallerScript* target_ = nullptr;
  VoiceParser voice_;
};

}  // namespace

bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error) {
  // Parsing fills a local scenario, so on failure the caller's one is untouched and just error is
  // set; on success error is left alone. An empty text is valid and gives the defaults.
  Scenario s;
  Parser p(s);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs no newline at its end. If it has one, start reaches text.size() and the
    // loop stops without counting an extra empty line.
    if (end == std::string::npos) end = text.size();
    ++p.line_number;
    std::vector<Token> tokens;
    std::string why;
    if (!tokenize(text.substr(start, end - start), tokens, why) || !p.line(tokens, why)) {
      error = std::to_string(p.line_number) + ": " + why;
      return false;
    }
    start = end + 1;
  }
  if (p.first_gsm_line != 0 && p.first_hayes_line != 0) {
    error = std::to_string(std::max(p.first_gsm_line, p.first_hayes_line)) +
            ": a scenario is for a GSM modem (gsm statements only), not for it and another "
            "modem (a Hayes modem and its telephone line, or a voice modem)";
    return false;
  }
  scenario = std::move(s);
  return true;
}

FarEnd far_end_of(const DialOutcome& o) {
  switch (o.kind) {
    case DialOutcome::Kind::kAnswers:
      // One ring gives 2000 + 0 + 3000 = 5000 ms until the carrier; three rings give 2000 + 2 *
      // 6000 + 3000 = 17000 ms.
      return FarEnd::answers(o.caller,
                             kFirstRingMs + (o.rings - 1) * kRingPeriodMs + kHandshakeMs);
    case DialOutcome::Kind::kRings:
      return FarEnd::answers_on_ata(o.caller);
    case DialOutcome::Kind::kBusy:
      return FarEnd::busy(o.after_ms);
    case DialOutcome::Kind::kNoAnswer:
      return FarEnd::no_answer();
    case DialOutcome::Kind::kNoDialTone:
      return FarEnd::no_dial_tone();
  }
  // Reached if kind holds none of the listed values; the function must return something, and an
  // unanswered call is what DialPlan::next() gives for unknown numbers too.
  return FarEnd::no_answer();
}

// Picks the far end for one dialled number. The rule with the same digits wins, the `*` rule
// stands in for numbers without one, and with neither nobody answers.
FarEnd DialPlan::next(const std::string& number) {
  std::string digits = digits_of(number);
  size_t found = rules_.size();
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].number == digits) found = i;
  }
  if (found == rules_.size()) {
    // The star needs a search of its own, since digits_of() never yields it. Running it second
    // makes a rule for the exact number win wherever the `*` rule stands in the scenario.
    for (size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i].number == "*") found = i;
    }
  }
  // Also keeps size() - 1 below from wrapping round when a rule has no outcomes.
  if (found == rules_.size() || rules_[found].outcomes.empty()) return FarEnd::no_answer();
  DialRule& r = rules_[found];
  // Counts the calls per rule, so used_ must have one entry for each rule. The last outcome
  // repeats: with two outcomes, successive calls get 0, 1, 1 and so on. Numbers caught by `*`
  // share its count.
  size_t n = std::min(used_[found]++, r.outcomes.size() - 1);
  return far_end_of(r.outcomes[n]);
}

VoiceCallee VoiceDialPlan::next(const std::string& number) {
  std::string digits = digits_of(number);
  size_t found = rules_.size();
  // The loop condition stops at the first match, and it also skips the search for `*` below once
  // the number itself has been found.
  for (size_t i = 0; i < rules_.size() && found == rules_.size(); ++i) {
    if (rules_[i].number == digits) found = i;
  }
  for (size_t i = 0; i < rules_.size() && found == rules_.size(); ++i) {
    if (rules_[i].number == "*") found = i;
  }
  if (found == rules_.size()) return VoiceCallee::of(VoiceCallee::Kind::kNoAnswer);
  VoiceCallRule& r = rules_[found];
  // The last callee repeats, as the last outcome does in DialPlan::next(). size() - 1 relies on
  // callees not being empty, which VoiceParser::call() provides by adding a callee to each rule it
  // makes.
  return r.callees[std::min(used_[found]++, r.callees.size() - 1)];
}

// Works on its own copy, so the scenario passed in by value elsewhere keeps its scripts. Callers
// of incoming calls and the voice part stay as they were written.
Scenario with_person_as_caller(Scenario scenario) {
  scenario.modem.caller = CallerScript::person();
  for (DialRule& r : scenario.dials) {
    for (DialOutcome& o : r.outcomes) {
      if (o.kind == DialOutcome::Kind::kAnswers || o.kind == DialOutcome::Kind::kRings) {
        // A dial that would answer by itself now rings, so far_end_of() takes the answers_on_ata()
        // path and the ring count no longer matters. Busy, unanswered and toneless outcomes are
        // unchanged.
        o.kind = DialOutcome::Kind::kRings;
        o.caller = CallerScript::person();
      }
    }
  }
  return scenario;
}

}  // namespace tarvance::modemsim
