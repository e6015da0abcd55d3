/*
 * Answers questions about a recorded list of line events and prints it for reading. Bytes and
 * control line changes share one list in the order they were recorded, and each query walks it
 * from the start, picking out one signal. The queries are const and keep nothing between calls.
 */
#include "sim/line_transcript.h"

#include <cstdio>

namespace tarvance {

const char* signal_name(LineSignal s) {
  switch (s) {
    case LineSignal::kToModem: return "to modem";
    case LineSignal::kFromModem: return "from modem";
    case LineSignal::kDtr: return "DTR";
    case LineSignal::kRts: return "RTS";
    case LineSignal::kDcd: return "DCD";
    case LineSignal::kCts: return "CTS";
    case LineSignal::kRi: return "RI";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn when
  // a new signal lacks a name.
  return "?";
}

namespace {

bool is_byte(LineSignal s) { return s == LineSignal::kToModem || s == LineSignal::kFromModem; }

void append_printable(std::string& out, uint8_t b) {
  if (b == '\r') {
    out += "\\r";
  } else if (b == '\n') {
    out += "\\n";
  } else if (b >= 32 && b < 127 && b != '\\') {
    out += static_cast<char>(b);
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
  }
}

}  // namespace

std::string printable_bytes(std::string_view bytes) {
  std::string out;
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (char c : bytes) append_printable(out, static_cast<uint8_t>(c));
  return out;
}

std::string LineTranscript::bytes(LineSignal direction, int64_t since_us) const {
  std::string out;
  for (const LineEvent& e : events_) {
    if (e.what == direction && e.at_us >= since_us) out += static_cast<char>(e.value);
  }
  return out;
}

std::vector<std::pair<int64_t, bool>> LineTranscript::changes(LineSignal line) const {
  std::vector<std::pair<int64_t, bool>> out;
  for (const LineEvent& e : events_) {
    if (e.what == line) out.emplace_back(e.at_us, e.value != 0);
  }
  return out;
}

// Finds the nth match, counted from 1, and returns the time of its first byte, or -1 if there are
// too few. Matches do not overlap: "aa" occurs once in "aaa".
int64_t LineTranscript::time_of(LineSignal direction, std::string_view text, int nth) const {
  std::string all;
  std::vector<int64_t> times;
  for (const LineEvent& e : events_) {
    if (e.what != direction) continue;
    all += static_cast<char>(e.value);
    // Grows in step with the text, so a position in one is an index into the other. Events of
    // other signals may fall between the bytes of a match.
    times.push_back(e.at_us);
  }
  size_t pos = 0;
  for (int n = 1; n <= nth; ++n) {
    pos = all.find(text, n == 1 ? 0 : pos + text.size());
    if (pos == std::string::npos) return -1;
  }
  return times[pos];
}

std::string LineTranscript::dump() const {
  std::string out;
  // There is no step here because each branch moves i itself: past a whole burst, or past one line
  // change.
  for (size_t i = 0; i < events_.size();) {
    const LineEvent& e = events_[i];
    char head[64];
    std::snprintf(head, sizeof head, "%10.3f ms  %-10s ", e.at_us / 1000.0, signal_name(e.what));
    out += head;
    if (is_byte(e.what)) {
      // A burst: the bytes of one direction until something else happens.
      size_t j = i;
      // The first comparison is of the event with itself, so j always advances. Pauses do not
      // split a burst, and only its first byte's time is printed.
      while (j < events_.size() && events_[j].what == e.what) {
        append_printable(out, events_[j++].value);
      }
      i = j;
    } else {
      out += e.value ? "on" : "off";
      ++i;
    }
    out += "\n";
  }
  return out;
}

}  // namespace tarvance
