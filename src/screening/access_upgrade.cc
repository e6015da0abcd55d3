// Implementation details: all arithmetic is 32-bit signed, as the door file's seconds lines
// are; a visit that passes midnight gives a negative elapsed time, which enters the sum as it
// is (the host relies on the same sum). Only new_level and adjust_seconds change; the new level
// goes to the host first (the door file written back whole, or the host's own file), and only
// then is the number recorded as verified: a caller whose new level never reached the BBS may
// try again.
//
// The new level and the recorded number go together. RNUser.LST is opened for appending, which
// locks it against every other node, before anything is written, and stays open until the
// number is in it: a list that another program holds past the lock's wait leaves the upgrade
// unwritten (the visit ends with kReasonVerifiedListHeld), and once the host has the new level
// no other program can keep the number out of the list.

#include <cstdint>

#include "files/host_adapter.h"
#include "files/text_file.h"
#include "modem/console_output.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "screening/limited_access.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

int32_t adjusted_seconds(Visit& v, int16_t granted_minutes) {
  int32_t elapsed = seconds_since_midnight(v) - v.door.mark_seconds;
  return elapsed + (static_cast<int32_t>(granted_minutes) - v.door.daily_minutes) * 60;
}

/// Opens RNUser.LST for appending the caller's number. A list that another program holds for
/// longer than the door waits ends the visit with kReasonVerifiedListHeld; any other failure
/// ends the program with its code.
void open_verified_list(Visit& v, TextFile& list) {
  text_assign(v, list, v.data_dir + kVerifiedList);
  text_append(v, list, Io::kTested);
  const uint16_t error = io_result(v);
  if (error == dos_error::kSharingViolation) terminate_visit(v, kReasonVerifiedListHeld);
  if (error != 0) run_time_error(error, Text(list.path));
}

/// The upgrade's files: the host's (the door file, or its own record), then the verified
/// number; the list is held from before the first of them is written.
void write_upgrade(Visit& v) {
  TextFile list;
  open_verified_list(v, list);
  write_back_to_host(v);
  append_verified_number(v, list);
  // The upgrade stands: the rest of the visit is told, logged and ended as it would be with
  // the caller there (nothing more goes to a modem without carrier), not cut short by a drop.
  v.state.carrier_watched = false;
}

}  // namespace

int32_t seconds_since_midnight(Visit& v) {
  DosTime t = v.pc.dos.get_time();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

void append_verified_number(Visit& v, TextFile& f) {
  text_write(v, f, as_one_line(v.door.caller_phone));
  text_write(v, f, ", ");
  text_write(v, f, as_one_line(v.door.caller_name));
  text_write_line(v, f);
  text_close(v, f);
}

void upgrade_access(Visit& v, UpgradeMode mode) {
  const Settings& s = v.settings;
  if (mode == UpgradeMode::kFull) {
    v.door.new_level = s.grant_level;
    v.door.adjust_seconds = adjusted_seconds(v, s.grant_minutes);
    if (!s.dry_run) write_upgrade(v);
    return;
  }
  if (!limited_access_configured(s)) terminate_visit(v, kReasonNoLimitedAccess);
  v.door.new_level = s.limited_level;
  v.door.adjust_seconds = adjusted_seconds(v, s.limited_minutes);
  write_upgrade(v);
  terminate_visit(v, kReasonLimitedAccess);
}

void grant_limited_access_or_end(Visit& v, int message_slot, uint8_t reason) {
  if (limited_access_configured(v.settings)) {
    beep_caller(v);
    console_write_line(v, crlf + indent + v.message_slot(message_slot) + crlf);
    upgrade_access(v, UpgradeMode::kLimited);
  }
  terminate_visit(v, reason);
}

}  // namespace tarvance
