#pragma once
// The modem simulator's transcript as the end-to-end tests read it: each line its time in
// seconds, what it records ("to modem", "from modem", a modem line, "#" a note), and the bytes
// (written with \r, \n and \xHH escapes, which are undone here) or the line's level.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tarvance::testing {

// One line of the simulator's transcript.
struct Entry {
  double at_s;
  std::string what;  // "to modem", "from modem", "DTR", "DCD", "CTS", "RTS", "RI", "#"
  std::string text;  // the bytes (unescaped), "on"/"off", or the note
};

inline std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == 'r') {
      out += '\r';
      ++i;
    } else if (s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i + 1] == 'x' && i + 3 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    }
  }
  return out;
}

class Transcript {
 public:
  explicit Transcript(const std::string& text) : raw(text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;  // the heading
      Entry e;
      size_t pos = 0;
      e.at_s = std::stod(line, &pos);
      std::string rest = line.substr(pos + 2);
      if (rest.starts_with("# ")) {
        e.what = "#";
        e.text = rest.substr(2);
      } else {
        e.what = rest.substr(0, 10);
        e.what.erase(e.what.find_last_not_of(' ') + 1);
        e.text = rest.size() > 11 ? unescape(rest.substr(11)) : "";
      }
      entries.push_back(e);
    }
  }
  std::string bytes(const std::string& direction) const {
    std::string out;
    for (const Entry& e : entries) {
      if (e.what == direction) out += e.text;
    }
    return out;
  }
  std::string to_modem() const { return bytes("to modem"); }
  std::string from_modem() const { return bytes("from modem"); }
  /// (time, on) for each change of a line.
  std::vector<std::pair<double, bool>> changes(const std::string& line) const {
    std::vector<std::pair<double, bool>> out;
    for (const Entry& e : entries) {
      if (e.what == line) out.emplace_back(e.at_s, e.text == "on");
    }
    return out;
  }
  /// When the burst holding the first byte of the `nth` `text` in `direction` began; -1 when
  /// it never went.
  double time_of(const std::string& direction, const std::string& text, int nth = 1) const {
    std::string all;
    std::vector<double> times;
    for (const Entry& e : entries) {
      if (e.what != direction) continue;
      all += e.text;
      times.insert(times.end(), e.text.size(), e.at_s);
    }
    size_t pos = std::string::npos;
    for (int n = 0; n < nth; ++n) {
      pos = all.find(text, pos == std::string::npos ? 0 : pos + 1);
      if (pos == std::string::npos) return -1;
    }
    return times[pos];
  }
  int count(const std::string& direction, const std::string& text) const {
    std::string all = bytes(direction);
    int n = 0;
    for (size_t p = all.find(text); p != std::string::npos; p = all.find(text, p + 1)) ++n;
    return n;
  }
  /// Whether the modem line `line` went `on` (or off) after the modem had been sent `text`.
  bool changed_after(const std::string& text, const std::string& line, bool on) const {
    std::string sent;
    for (const Entry& e : entries) {
      if (e.what == "to modem") sent += e.text;
      if (e.what == line && (e.text == "on") == on && sent.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  /// The bytes sent to the modem before the modem line `line` first went `on` (or off); all of
  /// them when it never did.
  std::string sent_before(const std::string& line, bool on) const {
    std::string sent;
    for (const Entry& e : entries) {
      if (e.what == line && (e.text == "on") == on) break;
      if (e.what == "to modem") sent += e.text;
    }
    return sent;
  }

  std::string raw;
  std::vector<Entry> entries;
};

}  // namespace tarvance::testing
