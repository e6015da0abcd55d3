// Implementation details: the file is read line by line into texts first and closed, then each
// line is converted for its field. A number line is read as text_read_number reads it, within
// its own line: the first word after the blanks, so an empty line is 0 and never takes the next
// line's number. Real hosts stray from the layout (a letter in a number line, a value too wide
// for its field, more than 33 lines): such a line that the program has no use for is kept as
// its text and written back unchanged, and so is a text line longer than its field. The lines
// the program uses must hold numbers that fit, or the program ends with error 106 before
// anything is changed. The file is written back through a replacement, so the host never finds
// it half-written.
//
// The file holds the caller's password. Core dumps are turned off before it is read, and every
// copy the program made of it (the lines as read, the text files' buffers, the record's own) is
// wiped once it has served: the record's when the file has been written back or the visit ends.
// The reader and the writer run in frames of their own that are wiped when they return, so
// neither the temporaries they made nor the frames of the routines they called keep a copy on
// the stack.

#include "files/door_file.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "files/activity_log.h"
#include "files/text_file.h"
#include "host/secret_wipe.h"
#include "pc/dos.h"
#include "text/number_value.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr int kLayoutLines = 33;
// Lines after the 33rd that are kept; real hosts write at most a few.
constexpr size_t kMaxExtraLines = 64;

struct Line {
  int number;
  bool used;    // read by the program; a by-position line is only kept and written back
  uint8_t max;  // a text line's maximum
};

/// Calls `visit(line, field)` for the 33 lines in file order; `field` is the member of that
/// line (uint8_t, int16_t, int32_t or Text).
template <typename Record, typename Visitor>
void for_each_line(Record& d, Visitor&& visit) {
  visit(Line{1, false, 0}, d.line1);
  visit(Line{2, true, 40}, d.caller_name);
  visit(Line{3, true, 14}, d.caller_password);
  visit(Line{4, false, 30}, d.line4);
  visit(Line{5, false, 0}, d.line5);
  visit(Line{6, true, 0}, d.com_port);
  visit(Line{7, false, 0}, d.line7);
  visit(Line{8, false, 0}, d.line8);
  visit(Line{9, false, 40}, d.line9);
  visit(Line{10, false, 5}, d.line10);
  visit(Line{11, true, 0}, d.current_level);
  visit(Line{12, false, 0}, d.line12);
  visit(Line{13, false, 0}, d.line13);
  visit(Line{14, true, 0}, d.daily_minutes);
  visit(Line{15, true, 0}, d.mark_seconds);
  visit(Line{16, true, 0}, d.adjust_seconds);
  visit(Line{17, false, 5}, d.line17);
  visit(Line{18, false, 5}, d.line18);
  visit(Line{19, false, 5}, d.line19);
  visit(Line{20, true, 0}, d.baud_rate);
  visit(Line{21, false, 5}, d.line21);
  visit(Line{22, false, 0}, d.line22);
  visit(Line{23, false, 0}, d.line23);
  visit(Line{24, false, 0}, d.line24);
  visit(Line{25, false, 0}, d.line25);
  visit(Line{26, false, 0}, d.line26);
  visit(Line{27, false, 0}, d.line27);
  visit(Line{28, false, 0}, d.line28);
  visit(Line{29, false, 0}, d.line29);
  visit(Line{30, false, 0}, d.line30);
  visit(Line{31, true, 20}, d.caller_phone);
  visit(Line{32, false, 30}, d.line32);
  visit(Line{33, false, 0}, d.line33);
}

}  // namespace

bool door_line_number(const Text& line, int64_t& value) {
  std::string_view s = line.view();
  size_t start = 0;
  while (start < s.size() && static_cast<uint8_t>(s[start]) <= ' ') ++start;
  size_t end = start;
  while (end < s.size() && static_cast<uint8_t>(s[end]) > ' ') ++end;
  value = 0;
  if (end == start) return true;
  uint16_t error_position;
  value = number_value(s.substr(start, std::min<size_t>(end - start, 32)), error_position);
  return error_position == 0;
}

namespace {

template <typename Number>
bool fits(int64_t value) {
  return value >= std::numeric_limits<Number>::min() && value <= std::numeric_limits<Number>::max();
}

/// Whether a number line holds a number that fits its field.
template <typename Field>
bool holds_number(const Text& line, int64_t& value) {
  return door_line_number(line, value) && fits<Field>(value);
}

void read_lines(Visit& v, std::vector<Text>& lines) {
  if (uint16_t error; !read_door_lines(v, v.host.door_file, lines, error)) {
    // The screen's line speaks of the current directory; the host's log gets the path.
    if (v.host.door_file_named) {
      v.pc.report("TARVANCE_DOOR_FILE names " + v.host.door_file.str() +
                  ", which cannot be opened (error " + std::to_string(error) + ")");
    }
    for (const DoorFilePlace& place : v.host.door_file_places) {
      if (place.passed_over.empty()) continue;  // the one taken, gone since
      v.pc.report("no door file in " + std::string(place.where) + ": " + place.path.str() + ": " +
                  place.passed_over);
    }
    terminate_visit(v, kReasonDoorFileMissing);
  }
  lines.resize(std::max<size_t>(lines.size(), kLayoutLines));
}

}  // namespace

bool read_door_lines(Visit& v, const Text& path, std::vector<Text>& lines, uint16_t& error) {
  TextFile f;
  text_assign(v, f, path);
  text_reset(v, f, Io::kTested);
  if (error = io_result(v); error != 0) return false;
  // Room for every line at once: a vector that grows leaves copies of the lines behind.
  lines.reserve(kLayoutLines + kMaxExtraLines);
  while (lines.size() < kLayoutLines + kMaxExtraLines && !text_eof(v, f)) {
    Text line = text_read_line(v, f, Text::kMaxLength);
    lines.push_back(line);
    secret_wipe(line);
  }
  text_close(v, f);
  secret_wipe(f.buffer, sizeof f.buffer);
  return true;
}

namespace {

/// The door file into the record. The password passes through the frames of the reader; the
/// caller runs it with the stack wiped after.
void read_record(Visit& v) {
  std::vector<Text> lines;
  read_lines(v, lines);
  DoorRecord& d = v.door;
  for_each_line(d, [&](const Line& line, auto& field) {
    using Field = std::remove_reference_t<decltype(field)>;
    const Text& text = lines[line.number - 1];
    d.as_read[line.number].reset();
    if constexpr (std::is_same_v<Field, Text>) {
      field = copy_text(text, 1, line.max);
      if (text.length() > line.max) d.as_read[line.number] = text;
    } else {
      int64_t value;
      if (holds_number<Field>(text, value)) {
        field = static_cast<Field>(value);
      } else if (line.used) {
        for (Text& each : lines) secret_wipe(each);
        run_time_error(kInvalidNumericFormat, v.host.door_file);
      } else {
        field = 0;
        d.as_read[line.number] = text;
      }
    }
  });
  d.extra_lines.assign(lines.begin() + kLayoutLines, lines.end());
  for (Text& line : lines) secret_wipe(line);
  derive_caller_number(d);
}

/// The record into the door file, the record's password forgotten afterwards. The caller runs
/// it with the stack wiped after.
void write_record(Visit& v) {
  const DoorRecord& d = v.door;
  TextFile f;
  text_assign(v, f, v.host.door_file);
  text_rewrite_replacing(v, f);
  for_each_line(d, [&](const Line& line, const auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    const std::optional<Text>& kept = d.as_read[line.number];
    if constexpr (std::is_same_v<Field, Text>) {
      // The whole line as read, unless the field no longer holds its beginning.
      bool whole = kept && copy_text(*kept, 1, line.max) == field;
      text_write(v, f, whole ? *kept : field);
    } else if (line.number == 11) {
      text_write(v, f, d.new_level);
    } else if (kept && !line.used && field == 0) {
      text_write(v, f, *kept);
    } else {
      text_write(v, f, static_cast<int32_t>(field));
    }
    text_write_line(v, f);
  });
  for (const Text& line : d.extra_lines) text_write_line(v, f, line);
  text_close(v, f);
  secret_wipe(f.buffer, sizeof f.buffer);
  forget_password(v);
}

}  // namespace

void read_door_file(Visit& v) {
  if (std::string why; !v.pc.forbid_core_dumps(why)) {
    v.pc.report("core dumps could not be turned off (" + why + "): a crash may write the " +
                "caller's password to the disk");
  }
  run_wiping_stack([&v] { read_record(v); });
  const DoorRecord& d = v.door;
  log_write_line(v, Text());
  log_write_line(v, d.caller_name + ":  ran Tarvance at " + time_text(v) + " on " + date_text(v));
}

std::vector<int> refused_door_lines(const std::vector<Text>& lines) {
  std::vector<int> refused;
  DoorRecord scratch;
  for_each_line(scratch, [&](const Line& line, auto& field) {
    using Field = std::remove_reference_t<decltype(field)>;
    if constexpr (!std::is_same_v<Field, Text>) {
      int64_t value;
      const size_t i = static_cast<size_t>(line.number - 1);
      const Text text = i < lines.size() ? lines[i] : Text();
      if (line.used && !holds_number<Field>(text, value)) refused.push_back(line.number);
    }
  });
  return refused;
}

void derive_caller_number(DoorRecord& d) {
  uint16_t conversion_error;
  d.area_code =
      static_cast<int16_t>(text_to_number(copy_text(d.caller_phone, 1, 3), conversion_error));
  d.exchange = copy_text(d.caller_phone, 5, 3);
}

void write_door_file(Visit& v) {
  run_wiping_stack([&v] { write_record(v); });
}

void forget_password(Visit& v) {
  DoorRecord& d = v.door;
  secret_wipe(d.caller_password);
  if (d.as_read[3]) secret_wipe(*d.as_read[3]);
  d.as_read[3].reset();
}

int32_t text_to_number(const Text& text, uint16_t& conversion_error) {
  const Text first = copy_text(text, 1, 12);
  std::string_view rest = first.view();
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return number_value(rest, conversion_error);
}

}  // namespace tarvance
