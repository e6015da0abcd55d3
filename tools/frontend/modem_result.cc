// Implementation details: a line is compared as the modem sent it, less blanks at either end;
// verbal results by their first word or words, numeric ones by their value, so "000" from an
// emulator that pads its codes reads as 0. A CONNECT line's speed is the number after the
// word, up to the first character that is not a digit ("CONNECT 14400/ARQ/V32BIS" is 14400).
// Caller ID lines are "NMBR = 4155550123" and "NAME = JOHN SMITH", blanks around the "="
// optional; P (private) and O (out of area) stand for a value caller ID withholds.

#include "tools/frontend/modem_result.h"

#include <array>

namespace tarvance::frontend {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "KEY = value": the value, when the line is that key's.
std::optional<std::string_view> caller_id_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view rest = trimmed(line.substr(key.size()));
  if (!rest.starts_with('=')) return std::nullopt;
  return trimmed(rest.substr(1));
}

}  // namespace

ModemResult read_modem_result(std::string_view raw) {
  using Kind = ModemResult::Kind;
  std::string_view line = trimmed(raw);
  ModemResult r;
  if (all_digits(line)) {
    int code = 0;
    for (char c : line) code = code * 10 + (c - '0');
    switch (code) {
      case 0: r.kind = Kind::kOk; break;
      case 1: r = {Kind::kConnect, 300, ""}; break;
      case 2: r.kind = Kind::kRing; break;
      case 3:
      case 6:
      case 7:
      case 8: r.kind = Kind::kNoCarrier; break;
      case 4: r.kind = Kind::kError; break;
      case 5: r = {Kind::kConnect, 1200, ""}; break;
      case 10: r = {Kind::kConnect, 2400, ""}; break;
      default: break;  // the other codes differ from one maker to the next
    }
    return r;
  }
  if (line == "OK") return {Kind::kOk, 0, ""};
  if (line == "ERROR") return {Kind::kError, 0, ""};
  if (line == "RING") return {Kind::kRing, 0, ""};
  if (line == "CONNECT" || line.starts_with("CONNECT ") || line.starts_with("CONNECT/")) {
    std::string_view rest = trimmed(line.substr(7));
    uint32_t speed = 0;
    size_t digits = 0;
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') {
      speed = speed * 10 + static_cast<uint32_t>(rest[digits++] - '0');
    }
    return {Kind::kConnect, digits == 0 ? 300u : speed, ""};
  }
  static constexpr std::array<std::string_view, 5> kNoCall = {"NO CARRIER", "BUSY", "NO ANSWER",
                                                              "NO DIALTONE", "NO DIAL TONE"};
  for (std::string_view n : kNoCall) {
    if (line == n) return {Kind::kNoCarrier, 0, ""};
  }
  if (std::optional<std::string_view> v = caller_id_value(line, "NMBR")) {
    return {Kind::kCallerNumber, 0, caller_id_number(*v)};
  }
  if (std::optional<std::string_view> v = caller_id_value(line, "NAME")) {
    return {Kind::kCallerName, 0, caller_id_name(*v)};
  }
  return r;
}

std::string caller_id_number(std::string_view sent) {
  if (sent == "O" || sent == "P") return std::string(sent);
  if (sent.empty() || sent.size() > kMaxCallerNumber) return "";
  for (char c : sent) {
    if (c < '0' || c > '9') return "";
  }
  return std::string(sent);
}

std::string caller_id_name(std::string_view sent) {
  std::string name;
  for (char c : sent) {
    if (c >= ' ' && c <= '~') name += c == '"' ? '\'' : c;
  }
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.size() > kMaxCallerName) name.resize(kMaxCallerName);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::optional<std::string> ResultLines::take(uint8_t byte) {
  if (byte == '\r' || byte == '\n') {
    if (line_.empty()) return std::nullopt;
    std::string line;
    line.swap(line_);
    return line;
  }
  if (byte >= 32 && byte < 127 && line_.size() < kMaxLine) line_ += static_cast<char>(byte);
  return std::nullopt;
}

}  // namespace tarvance::frontend
