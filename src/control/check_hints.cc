// Implementation details: each guess takes the setting apart the way a sysop's slip put it
// together (a prefix copied with the value, a scheme's colon or slash, a separator in place of
// "=") and puts it together again in the form the door reads; a guess is given only when the
// result differs from what was written and has that form. A device's path is guessed without
// looking whether it is there: the line's own problem says what the host has.

#include "control/check_hints.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "files/settings_file_reader.h"
#include "host/serial_line.h"

namespace tarvance {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && upper(s.substr(0, head.size())) == upper(head);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The value without a note after it: "/dev/ttyS0  # modem" is "/dev/ttyS0".
std::string_view without_note(std::string_view value) {
  for (size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == '#' || value[i] == ';') && is_blank(value[i - 1])) {
      return trimmed(value.substr(0, i));
    }
  }
  return value;
}

/// The port number of "COMn" (1 to 9), or 0.
int com_number(std::string_view s) {
  if (s.size() != 4 || !starts_with_ignoring_case(s, "COM") || s[3] < '1' || s[3] > '9') return 0;
  return s[3] - '0';
}

/// The rest of `s` after a "TARVANCE_COMn" or "COMn" setting's name and its "=", or none.
std::optional<std::string_view> after_port_setting(std::string_view s) {
  if (starts_with_ignoring_case(s, "TARVANCE_")) s.remove_prefix(9);
  if (s.size() < 4 || com_number(s.substr(0, 4)) == 0) return std::nullopt;
  std::string_view rest = trimmed(s.substr(4));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  return trimmed(rest.substr(1));
}

/// A network line or a lending socket written with the wrong separator, letter case or
/// scheme, put right; empty when `s` is none of them.
std::string url_meant(std::string_view s) {
  struct Scheme {
    std::string_view written;
    std::string_view meant;  // what goes before the address or the path
    bool path;               // a local socket's path follows
  };
  constexpr Scheme kSchemes[] = {
      {"rfc2217+unix", "rfc2217+unix:/", true}, {"unix", "rfc2217+unix:/", true},
      {"rfc2217", "rfc2217://", false},         {"ip232", "ip232://", false},
      {"telnet", "rfc2217://", false},          {"tcp", "rfc2217://", false},
  };
  for (const Scheme& scheme : kSchemes) {
    if (!starts_with_ignoring_case(s, scheme.written)) continue;
    std::string_view rest = s.substr(scheme.written.size());
    const size_t separators = rest.find_first_not_of(":/");
    if (separators == 0 || separators == std::string_view::npos) return "";
    return std::string(scheme.meant) + std::string(rest.substr(separators));
  }
  return "";
}

bool is_host_port(std::string_view s) {
  const size_t colon = s.rfind(':');
  if (colon == 0 || colon == std::string_view::npos || !all_digits(s.substr(colon + 1))) {
    return false;
  }
  return std::all_of(s.begin(), s.begin() + static_cast<long>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
           c == ']' || c == ':';
  });
}

/// The line a written value most probably names, or empty.
std::string line_guess(std::string_view s) {
  if (std::optional<std::string_view> value = after_port_setting(s)) {
    std::string better = line_guess(*value);
    return better.empty() ? std::string(*value) : better;
  }
  if (int n = com_number(s.ends_with(':') ? s.substr(0, s.size() - 1) : s); n > 0) {
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (std::string url = url_meant(s); !url.empty()) return url;
  if (s.starts_with("dev/")) return std::string("/").append(s);
  if (s.starts_with("tty") || s.starts_with("pts/") || s.starts_with("serial/")) {
    return "/dev/" + std::string(s);
  }
  if (!s.starts_with('/') && is_host_port(s)) return "rfc2217://" + std::string(s);
  struct stat st;
  if (s.starts_with('/') && stat(std::string(s).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    return "rfc2217+unix:" + std::string(s);
  }
  return "";
}

/// The door's option keys: the first two letters of each option it takes.
constexpr std::string_view kOptionKeys[] = {"SL", "VT", "LD", "MA", "MT"};

bool is_option_key(std::string_view key) {
  const std::string k = upper(key);
  return std::find(std::begin(kOptionKeys), std::end(kOptionKeys), k) != std::end(kOptionKeys);
}

const SettingKey* setting_key(std::string_view name) {
  for (const SettingKey& key : setting_keys()) {
    if (upper(key.name) == upper(name)) return &key;
  }
  return nullptr;
}

/// The settings file's key that `name` misspells: with TARVANCE_ before it, a blank or a colon
/// in it, or one letter wrong or two swapped in a port's name (CMO1, COM!); null when none, or
/// when it is no misspelling.
const SettingKey* key_meant(std::string_view name) {
  std::string packed;
  for (char c : name) {
    if (!is_blank(c) && c != ':') packed += c;
  }
  if (starts_with_ignoring_case(packed, "TARVANCE_")) packed.erase(0, 9);
  if (const SettingKey* key = setting_key(packed)) return key;
  const SettingKey* meant = nullptr;
  for (const SettingKey& key : setting_keys()) {
    const std::string k = upper(key.name), p = upper(packed);
    if (k.size() != 4 || p.size() != 4 || k.substr(0, 3) != "COM" || p[3] != k[3]) continue;
    // The port's number stands; its three letters are one letter out or two swapped.
    int differ = 0;
    for (size_t i = 0; i < 3; ++i) differ += p[i] != k[i];
    const bool swapped = std::is_permutation(p.begin(), p.begin() + 3, k.begin());
    if (differ == 1 || (differ == 2 && swapped)) meant = &key;
  }
  return meant;
}

/// The value meant for `key`, or empty when `value` is right or no guess is sure.
std::string value_meant(const SettingKey& key, std::string_view value) {
  switch (key.kind) {
    case SettingKind::kLine:
      if (line_kind(std::string(value)) != LineKind::kUnknown &&
          without_note(value) == value) {
        return "";
      }
      return line_meant(value);
    case SettingKind::kNumber: {
      std::string_view number = without_note(value);
      if (number != value && all_digits(number.starts_with('-') ? number.substr(1) : number)) {
        return std::string(number);
      }
      return "";
    }
    case SettingKind::kYesNo: {
      const std::string v = upper(without_note(value));
      if (v == "ON" || v == "TRUE" || v == "1" || v == "Y" || v == "YES") return "Y";
      if (v == "OFF" || v == "FALSE" || v == "0" || v == "N" || v == "NO") return "N";
      return "";
    }
    case SettingKind::kText:
      // A path, a command or one of a few words: no guess is sure.
      return "";
  }
  return "";
}

}  // namespace

std::string line_meant(std::string_view name) {
  const std::string_view written = trimmed(name);
  const std::string_view value = without_note(written);
  std::string guess = line_guess(value);
  if (guess.empty() && value != written) guess = value;
  return guess == name ? "" : guess;
}

std::string option_meant(std::string_view parameter, const std::vector<std::string>& after) {
  if (std::optional<std::string_view> value = after_port_setting(parameter)) {
    std::string_view name = parameter;
    if (starts_with_ignoring_case(name, "TARVANCE_")) name.remove_prefix(9);
    return "TARVANCE_" + upper(name.substr(0, 4)) + "=" + std::string(*value);
  }
  std::string_view p = parameter;
  while (!p.empty() && (p.front() == '-' || p.front() == '/')) p.remove_prefix(1);
  if (p.size() < 2 || !is_option_key(p.substr(0, 2))) return "";
  const std::string key = upper(p.substr(0, 2));
  std::string rest(p.substr(2));
  // SL = 20: the BBS's command tail is split at its blanks.
  for (size_t i = 0; rest.find_first_not_of(":= \t") == std::string::npos && i < after.size() &&
                     i < 2;
       ++i) {
    rest += after[i];
  }
  const size_t start = rest.find_first_not_of(":=- \t");
  if (start == std::string::npos) return "";
  const char first = rest[start];
  const bool fits = key == "LD" ? std::toupper(static_cast<unsigned char>(first)) == 'Y' ||
                                      std::toupper(static_cast<unsigned char>(first)) == 'N'
                                : (first >= '0' && first <= '9') || first == '-';
  if (!fits) return "";
  const std::string meant = key + "=" + rest.substr(start);
  return meant == parameter ? "" : meant;
}

std::string setting_meant(std::string_view line) {
  std::string_view l = trimmed(line);
  std::string node_part;
  // "node 12:", or "node 12" without its colon, before the key.
  if (starts_with_ignoring_case(l, "node")) {
    size_t digits = l.find_first_not_of(" \t", 4);
    size_t end = digits == std::string_view::npos ? digits : l.find_first_not_of("0123456789", digits);
    if (end == std::string_view::npos || end == digits) return "";
    node_part = "node " + std::string(l.substr(digits, end - digits)) + ": ";
    l = trimmed(l.substr(end));
    if (!l.empty() && l.front() == ':') l = trimmed(l.substr(1));
  }
  std::string_view name, value;
  if (size_t equals = l.find('='); equals != std::string_view::npos) {
    name = trimmed(l.substr(0, equals));
    value = trimmed(l.substr(equals + 1));
  } else {
    // KEY VALUE or KEY: VALUE.
    size_t end = l.find_first_of(" \t:");
    if (end == std::string_view::npos) return "";
    name = l.substr(0, end);
    value = trimmed(l.substr(end + 1));
  }
  const SettingKey* key = key_meant(name);
  if (key == nullptr) return "";
  std::string v = value_meant(*key, value);
  if (v.empty()) v = std::string(value);
  if (v.empty() && key->kind != SettingKind::kLine) return "";
  std::string meant = node_part + std::string(key->name) + " = " + v;
  return trimmed(meant) == trimmed(line) ? "" : meant;
}

}  // namespace tarvance
