// Implementation details: all arithmetic is 32-bit signed, as the door file's seconds lines
// are; a visit that passes midnight gives a negative elapsed time, which enters the sum as it
// is (the host relies on the same sum). Only new_level and adjust_seconds change; the new level
// goes to the host first (the door file written back whole, or the host's own file), and only
// then is the number recorded as verified: a caller whose new level never reached the BBS may
// try again.

#include <cstdint>

#include "files/host_adapter.h"
#include "files/text_file.h"
#include "modem/console_output.h"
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

/// The upgrade's files: the host's (the door file, or its own record), then the verified number.
void write_upgrade(Visit& v) {
  write_back_to_host(v);
  record_verified_number(v);
  // The upgrade stands: the rest of the visit is told, logged and ended as it would be with
  // the caller there (nothing more goes to a modem without carrier), not cut short by a drop.
  v.state.carrier_watched = false;
}

}  // namespace

int32_t seconds_since_midnight(Visit& v) {
  DosTime t = v.pc.dos.get_time();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

void record_verified_number(Visit& v) {
  TextFile f;
  text_assign(v, f, v.data_dir + kVerifiedList);
  text_append(v, f);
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
