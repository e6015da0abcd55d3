/*
 * Builds the text of a call's line from its record, appending caller, connection, times, lends and
 * ending in that order. It keeps no state and writes nothing itself: the string goes back to
 * whoever asked.
 */
#include "tools/frontend/call_log.h"

#include <cstdio>

namespace tarvance::frontend {

namespace {

// A time of day as HH:MM:SS.
std::string time_of_day(const LocalTime& t) {
  char text[16];
  // The remainders bound each field to two digits and perhaps a sign, so the text always fits the
  // buffer.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

// One caller ID field, quoted, with what a marker stands for.
std::string caller_id_field(const char* what, const std::string& value) {
  std::string text = std::string(what) + " \"" + value + "\"";
  // Only the whole value counts as a marker: "O" gets the note, "OTTO" does not.
  if (value == "O") return text + " (out of area)";
  if (value == "P") return text + " (private)";
  return text;
}

}  // namespace

std::string borrower_text(const Borrower& door) {
  return "uid " + std::to_string(door.uid) + " pid " + std::to_string(door.pid);
}

std::string call_line(const CallRecord& c) {
  std::string line = "call from ";
  if (c.number.empty() && c.name.empty()) {
    line += "an unknown number";
  } else {
    if (!c.number.empty()) line += caller_id_field("number", c.number);
    if (!c.number.empty() && !c.name.empty()) line += " ";
    if (!c.name.empty()) line += caller_id_field("name", c.name);
  }
  line += ", " + (c.connect.empty() ? std::string("never connected") : c.connect) + ", " +
          time_of_day(c.start) + " to " + time_of_day(c.end);
  // Semicolons separate lends and commas the parts within one; a lend without dials goes straight
  // from the door to how the line came back.
  for (const CallRecord::Lend& l : c.lends) {
    line += "; lent " + time_of_day(l.start) + " to " + time_of_day(l.end) + " to " +
            borrower_text(l.door);
    for (const std::string& n : l.dialled) line += ", dialled " + n;
    line += ", " + l.back;
  }
  return line + "; ended: " + c.ending;
}

}  // namespace tarvance::frontend
