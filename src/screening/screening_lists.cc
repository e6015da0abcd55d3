// Implementation details: each check opens its list afresh and reads only the first characters
// of each line that its file format gives meaning to; the rest of a line is dropped by the
// text-file layer. The opens are the only tested I/O results: a read failure after a good open
// ends the program as an untested file failure does.

#include "screening/screening.h"

#include <cstring>

#include "control/door_file.h"
#include "control/termination.h"
#include "control/visit.h"
#include "dialogue/console.h"
#include "files/text_file.h"
#include "text/text_helpers.h"
#include "screening/limited_access.h"

namespace tarvance {

namespace {

bool opened(Visit& v, TextFile& f, const Text& name) {
  text_assign(v, f, v.data_dir + name);
  text_reset(v, f, Io::kTested);
  return io_result(v) == 0;
}

bool same_characters(const Text& a, int from, const Text& b, int count) {
  return std::memcmp(a.data() + from - 1, b.data() + from - 1, count) == 0;
}

// A line of RNBad.LST bars the caller's number when it is a prefix of it, or when it starts
// with "***" and its characters 5 to 12 equal the phone's characters 5 to 12.
bool bars(const Text& line, const Text& phone) {
  if (!line.empty() && line.at(1) != ';' && line.length() <= phone.length() &&
      same_characters(line, 1, phone, line.length())) {
    return true;
  }
  if (line.length() >= 3 && line.view().substr(0, 3) == "***") {
    Text a = copy_text(line, 5, 8);
    Text b = copy_text(phone, 5, 8);
    return a == b;
  }
  return false;
}

}  // namespace

std::optional<ListEntry> bad_number_entry(Visit& v) {
  TextFile f;
  if (!opened(v, f, kBadNumberList)) return std::nullopt;
  for (int n = 1; !text_eof(v, f); ++n) {
    Text line = text_read_line(v, f, 40);
    if (bars(line, v.door.caller_phone)) {
      text_close(v, f);
      return ListEntry{n, line};
    }
  }
  text_close(v, f);
  return std::nullopt;
}

std::optional<ListEntry> verified_number_entry(Visit& v) {
  TextFile f;
  if (!opened(v, f, kVerifiedList)) return std::nullopt;
  for (int n = 1; !text_eof(v, f); ++n) {
    Text line = text_read_line(v, f, 40);
    Text number = line;
    if (uint8_t comma = find_nth_char(number, ',', 1); comma != 0) number.set_length(comma - 1);
    if (number == v.door.caller_phone) {
      text_close(v, f);
      return ListEntry{n, line};
    }
  }
  text_close(v, f);
  return std::nullopt;
}

AreaCodeStatus area_code_status(Visit& v) {
  TextFile f;
  if (!opened(v, f, kAreaCodeList)) return AreaCodeStatus::kListMissing;
  Text first = text_read_line(v, f, 3);
  AreaCodeStatus status;
  uint16_t error;
  if (!first.empty() && first.at(1) == ';') {
    // A commented first line makes every caller local; the file stays as it is.
    status = AreaCodeStatus::kLocal;
  } else if (int32_t own = text_to_number(first, error); error != 0) {
    status = AreaCodeStatus::kBadFirstLine;
  } else if (static_cast<int16_t>(own) == v.door.area_code) {
    status = AreaCodeStatus::kLocal;
  } else if (!v.settings.allow_long_distance) {
    status = AreaCodeStatus::kLongDistance;
  } else {
    return area_code_allowed(v, f) ? AreaCodeStatus::kAllowed : AreaCodeStatus::kNotAllowed;
  }
  text_close(v, f);
  return status;
}

void check_bad_number(Visit& v) {
  if (!bad_number_entry(v)) return;
  beep_caller(v);
  terminate_visit(v, 111);
}

void check_already_verified(Visit& v) {
  if (!verified_number_entry(v)) return;
  beep_caller(v);
  terminate_visit(v, 23);
}

void check_area_code(Visit& v) {
  switch (area_code_status(v)) {
    case AreaCodeStatus::kListMissing: terminate_visit(v, 9);
    case AreaCodeStatus::kBadFirstLine: terminate_visit(v, 10);
    case AreaCodeStatus::kLocal: return;
    case AreaCodeStatus::kLongDistance:
    case AreaCodeStatus::kAllowed: v.state.long_distance = true; return;
    case AreaCodeStatus::kNotAllowed:
      v.state.long_distance = true;
      grant_limited_access_or_end(v, 5, 34);
  }
}

bool area_code_allowed(Visit& v, TextFile& list) {
  Text code = number_to_text(v.door.area_code);
  while (!text_eof(v, list)) {
    Text line = text_read_line(v, list, 3);
    upper_case(line);
    if (line.empty() || line.at(1) == ';') continue;
    if (line == code || line == "ALL") {
      text_close(v, list);
      return true;
    }
  }
  text_close(v, list);
  return false;
}

bool exchange_listed(Visit& v) {
  TextFile f;
  if (!opened(v, f, kExchangeList)) return false;
  while (!text_eof(v, f)) {
    Text line = text_read_line(v, f, 3);
    upper_case(line);
    if (line.empty() || line.at(1) == ';') continue;
    if (line == v.door.exchange || line == "ALL") {
      text_close(v, f);
      return true;
    }
  }
  text_close(v, f);
  return false;
}

}  // namespace tarvance
