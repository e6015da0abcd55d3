// Implementation details: in command mode the bytes from an "AT" (any case) to its CR are held
// back as the modem's command buffer would gather them, then read as the modem would run them:
// one command after another, a letter (or &, \, % and a letter) and its digits, S-registers
// with "=value", extended commands (+, #) to their ';', and D, whose dial string runs to the
// end of the line or a ';'. "A/" runs the last line again, at once, as modems do. Only once
// the whole line is found allowed does it go to the modem, with its CR; any other byte in
// command mode (the escape's own, a stray character the modem ignores) goes on at once.
// Backspace edits the held line as it edits the modem's buffer.

#include "tools/frontend/dial_watch.h"

namespace tarvance::frontend {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// What running a command line changes, and the dial strings it holds.
struct CommandLine {
  std::vector<std::string> dials;
  int escape_char = -1;          // an S2 it sets
  int dcd_follows_carrier = -1;  // 1 for &C1, 0 for &C0, Z or &F
  bool online = false;           // O: back to the caller
};

size_t skip_digits(std::string_view s, size_t i) {
  while (i < s.size() && digit(s[i])) ++i;
  return i;
}

CommandLine read_command_line(std::string_view raw) {
  std::string s;
  for (char c : raw) {
    if (c == '\b' || c == '\x7F') {
      if (!s.empty()) s.pop_back();
    } else {
      s += upper(c);
    }
  }
  CommandLine line;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == 'D') {
      size_t end = s.find(';', i + 1);
      line.dials.push_back(s.substr(i + 1, end == std::string::npos ? end : end - i - 1));
      if (end == std::string::npos) break;
      i = end + 1;
    } else if (c == 'S') {
      size_t at = skip_digits(s, i + 1);
      const std::string reg = s.substr(i + 1, at - i - 1);
      if (at < s.size() && s[at] == '=') {
        size_t end = skip_digits(s, at + 1);
        if (reg == "2" && end > at + 1 && end - at - 1 <= 3) {
          line.escape_char = std::stoi(s.substr(at + 1, end - at - 1));
        }
        at = end;
      } else if (at < s.size() && s[at] == '?') {
        ++at;
      }
      i = at;
    } else if (c == '+' || c == '#') {
      size_t end = s.find(';', i);
      i = end == std::string::npos ? s.size() : end + 1;
    } else if ((c == '&' || c == '\\' || c == '%') && i + 1 < s.size()) {
      const char letter = s[i + 1];
      size_t at = skip_digits(s, i + 2);
      if (c == '&' && letter == 'C') line.dcd_follows_carrier = s.substr(i + 2, at - i - 2) != "0";
      if (c == '&' && letter == 'F') line.dcd_follows_carrier = 0;
      i = at;
    } else {
      if (c == 'Z') line.dcd_follows_carrier = 0;
      if (c == 'O') line.online = true;
      i = skip_digits(s, i + 1);
    }
  }
  return line;
}

}  // namespace

DialWatch::DialWatch(SerialLine& modem, Rules rules, OnDial on_dial)
    : modem_(modem), rules_(std::move(rules)), on_dial_(std::move(on_dial)) {
  modem_.set_listener([this] { notify(); });
}

DialWatch::~DialWatch() { modem_.set_listener(nullptr); }

std::string DialWatch::dialled_number(std::string_view dial_string) {
  std::string number;
  for (char c : dial_string) {
    char u = upper(c);
    if (u == 'T' || u == 'P' || u == 'W' || u == ',' || u == ' ' || u == '-') continue;
    number += u;
  }
  return number;
}

bool DialWatch::allowed(const std::string& number, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  if (number.empty()) return false;
  for (char c : number) {
    if (!digit(c)) return false;
  }
  for (const std::string& p : patterns) {
    if (p.ends_with('*') ? number.starts_with(std::string_view(p).substr(0, p.size() - 1))
                         : number == p) {
      return true;
    }
  }
  return false;
}

void DialWatch::send_bytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) send(b);
}

void DialWatch::to_modem(std::string_view bytes) {
  modem_.send_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void DialWatch::send(uint8_t byte) {
  if (refused_) return;
  const bool carrier = modem_.modem_lines().dcd;
  if (!carrier) escaped_ = false;  // on hook: command mode by itself
  if (carrier && !escaped_ && dcd_follows_carrier_) {
    // Online: the byte is the caller's, unless it completes the escape.
    if (!held_.empty()) to_modem(held_);
    held_.clear();
    escape_run_ = byte == rules_.escape_char ? escape_run_ + 1 : 0;
    if (escape_run_ == 3) escaped_ = true;
    modem_.send(byte);
    return;
  }
  escape_run_ = 0;
  command_byte(byte);
}

void DialWatch::command_byte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (held_.empty()) {
    if (upper(c) == 'A') {
      held_ = c;
    } else {
      modem_.send(byte);
    }
    return;
  }
  if (held_.size() == 1) {
    if (upper(c) == 'T') {
      held_ += c;
    } else if (c == '/') {
      held_ += c;
      std::string repeat = held_;
      held_.clear();
      run_command(last_command_);
      if (!refused_) to_modem(repeat);
    } else {
      std::string not_a_command = held_;
      held_.clear();
      to_modem(not_a_command);
      command_byte(byte);  // it may begin a command itself
    }
    return;
  }
  if (c != '\r') {
    held_ += c;
    if (held_.size() > kMaxCommand)
      refuse(held_.substr(0, 16) + "...", "a command too long to read");
    return;
  }
  std::string line = held_.substr(2);
  std::string whole = held_ + '\r';
  held_.clear();
  run_command(line);
  if (refused_) return;
  last_command_ = line;
  to_modem(whole);
}

void DialWatch::run_command(const std::string& text) {
  CommandLine line = read_command_line(text);
  for (const std::string& dial : line.dials) {
    const std::string number = dialled_number(dial);
    if (++dials_ > rules_.max_dials) {
      refuse(number, "more than " + std::to_string(rules_.max_dials) + " dials in one lend");
      return;
    }
    if (!allowed(number, rules_.allow)) {
      refuse(number, "not a number --dial-allow allows");
      return;
    }
    if (on_dial_) on_dial_(number, "");
  }
  if (line.escape_char >= 0 && line.escape_char < 256) {
    rules_.escape_char = static_cast<uint8_t>(line.escape_char);
  }
  if (line.dcd_follows_carrier >= 0) dcd_follows_carrier_ = line.dcd_follows_carrier == 1;
  if (line.online) escaped_ = false;
}

void DialWatch::refuse(const std::string& number, const std::string& why) {
  refused_ = true;
  held_.clear();
  if (on_dial_) on_dial_(number, why);
}

}  // namespace tarvance::frontend
