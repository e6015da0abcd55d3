/*
 * Builds the one log line of a finished call by appending its parts in order, with set words where
 * the caller or the connection is unknown.
 */
#include "tools/frontend/call_log.h"

#include <cstdio>

namespace tarvance::frontend {

namespace {

// A time of day as HH:MM:SS.
std::string time_of_day(const LocalTime& t) {
  char text[16];
  // The remainders hold each field to two digits, so a text such as 14:02:11 fits the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

}  // namespace

std::string call_line(const CallRecord& c) {
  std::string line = "call from ";
  if (c.number.empty() && c.name.empty()) {
    line += "an unknown number";
  } else if (c.number.empty()) {
    // A name alone stands without the parentheses it has after a number.
    line += c.name;
  } else {
    line += c.number;
    if (!c.name.empty()) line += " (" + c.name + ")";
  }
  line += ", " + (c.connect.empty() ? std::string("never connected") : c.connect) + ", " +
          time_of_day(c.start) + " to " + time_of_day(c.end);
  for (const CallRecord::Lend& l : c.lends) {
    line += "; lent " + time_of_day(l.start) + " to " + time_of_day(l.end) + ", " + l.back;
  }
  return line + "; ended: " + c.ending;
}

}  // namespace tarvance::frontend
