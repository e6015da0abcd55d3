// Implementation details: each check opens its list afresh and reads only the first characters
// of each line that its file format gives meaning to; the rest of a line is dropped by the
// text-file layer. The opens are the only tested I/O results: a read failure after a good open
// ends the program as an untested file failure does.

#include <algorithm>
#include <string_view>

#include "files/door_file.h"
#include "files/text_file.h"
#include "modem/console_output.h"
#include "screening/limited_access.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

bool opened(Visit& v, TextFile& f, const Text& name) {
  text_assign(v, f, v.data_dir + name);
  text_reset(v, f, Io::kTested);
  return io_result(v) == 0;
}

// Compared in place: most of a list's lines differ from the caller's number early, where a
// call to the library's memcmp would cost more than the comparison.
bool starts_with(std::string_view text, std::string_view head) {
  if (head.size() > text.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (text[i] != head[i]) return false;
  }
  return true;
}

// A line of RNBad.LST bars the caller's number when it is a prefix of it, or when it starts
// with "***" and its characters 5 to 12 equal the phone's characters 5 to 12.
bool bars(std::string_view line, std::string_view phone) {
  if (!line.empty() && line[0] != ';' && starts_with(phone, line)) return true;
  if (line.size() >= 3 && line.substr(0, 3) == "***") {
    // Characters 5 to 12, fewer (or none) where the text is shorter.
    auto local = [](std::string_view t) { return t.size() > 4 ? t.substr(4, 8) : t.substr(0, 0); };
    return local(line) == local(phone);
  }
  return false;
}

// What a line that holds the number begins with: the number's first characters (none for an
// empty number, which an empty line holds).
LineStart head_of(std::string_view phone) {
  LineStart start;
  start.head_length = static_cast<int>(std::min<size_t>(phone.size(), sizeof start.head));
  std::copy_n(phone.begin(), start.head_length, start.head);
  return start;
}

// What a line that bars the number looks like: a prefix of the number (the number's first
// character, when it is longer than a head), or a line that begins with "*" (a local number for
// every area code).
LineStart bad_line_start(std::string_view phone) {
  LineStart start = head_of(phone.size() > sizeof start.head ? phone.substr(0, 1) : phone);
  start.prefix_of_head = phone.size() <= sizeof start.head;
  start.other = '*';
  if (phone.empty()) start = LineStart{1, {'*'}, false, std::nullopt};
  return start;
}

// The line a check took, kept apart from the loop over a million others.
[[gnu::noinline]] void keep(Text& kept, std::string_view line) { kept = Text(line); }

}  // namespace

std::optional<ListEntry> bad_number_entry(Visit& v) {
  TextFile f;
  if (!opened(v, f, kBadNumberList)) return std::nullopt;
  const std::string_view phone = v.door.caller_phone.view();
  Text barring;
  int n = text_find_line(v, f, 40, bad_line_start(phone), [phone, &barring](std::string_view line) {
    if (!bars(line, phone)) [[likely]]
      return false;
    keep(barring, line);
    return true;
  });
  text_close(v, f);
  if (n == 0) return std::nullopt;
  return ListEntry{n, barring};
}

std::optional<ListEntry> verified_number_entry(Visit& v) {
  TextFile f;
  if (!opened(v, f, kVerifiedList)) return std::nullopt;
  const std::string_view phone = v.door.caller_phone.view();
  // Only the text before a line's first comma counts: it is the number when the line begins
  // with the number and ends, or has its first comma, right after it. A number with a comma
  // in it can match no line.
  const bool comma_in_phone = phone.find(',') != std::string_view::npos;
  Text verified;
  int n = text_find_line(v, f, 40, head_of(phone),
                         [phone, comma_in_phone, &verified](std::string_view line) {
                           if (comma_in_phone || !starts_with(line, phone) ||
                               (line.size() != phone.size() && line[phone.size()] != ',')) {
                             return false;
                           }
                           keep(verified, line);
                           return true;
                         });
  text_close(v, f);
  if (n == 0) return std::nullopt;
  return ListEntry{n, verified};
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
  terminate_visit(v, kReasonBadNumber);
}

void check_already_verified(Visit& v) {
  if (!verified_number_entry(v)) return;
  beep_caller(v);
  terminate_visit(v, kReasonAlreadyVerified);
}

void check_area_code(Visit& v) {
  switch (area_code_status(v)) {
    case AreaCodeStatus::kListMissing: terminate_visit(v, kReasonAreaCodeListMissing);
    case AreaCodeStatus::kBadFirstLine: terminate_visit(v, kReasonAreaCodeListBad);
    case AreaCodeStatus::kLocal: return;
    case AreaCodeStatus::kLongDistance:
    case AreaCodeStatus::kAllowed: v.state.long_distance = true; return;
    case AreaCodeStatus::kNotAllowed:
      v.state.long_distance = true;
      grant_limited_access_or_end(v, 5, kReasonNumberNotCallable);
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
