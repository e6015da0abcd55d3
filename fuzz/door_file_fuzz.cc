// SFDOORS.DAT as the host wrote it, any bytes at all. Whatever the reader accepts must go back
// whole: the record written and read again is the same record, and writing it once more gives
// the same bytes.

#include <string>

#include "files/door_file.h"
#include "fuzz_pc.h"
#include "fuzz_target.h"

namespace tarvance::fuzzing {
namespace {

struct Read {
  Outcome outcome;
  DoorRecord door;
};

Read read_door(FuzzPc& f) {
  Read r;
  r.outcome = f.run(Settings(), [&](Visit& v) {
    read_door_file(v);
    r.door = v.door;
  });
  return r;
}

std::string write_door(FuzzPc& f, const DoorRecord& door) {
  Outcome o = f.run(Settings(), [&](Visit& v) {
    v.door = door;
    write_door_file(v);
  });
  FUZZ_CHECK(o.returned);
  return f.read("sfdoors.dat");
}

bool same_fields(const DoorRecord& a, const DoorRecord& b) {
  return a.line1 == b.line1 && a.caller_name == b.caller_name &&
         a.caller_password == b.caller_password && a.line4 == b.line4 && a.line5 == b.line5 &&
         a.com_port == b.com_port && a.line7 == b.line7 && a.line8 == b.line8 &&
         a.line9 == b.line9 && a.line10 == b.line10 && a.current_level == b.current_level &&
         a.line12 == b.line12 && a.line13 == b.line13 && a.daily_minutes == b.daily_minutes &&
         a.mark_seconds == b.mark_seconds && a.adjust_seconds == b.adjust_seconds &&
         a.line17 == b.line17 && a.line18 == b.line18 && a.line19 == b.line19 &&
         a.baud_rate == b.baud_rate && a.line21 == b.line21 && a.line22 == b.line22 &&
         a.line23 == b.line23 && a.line24 == b.line24 && a.line25 == b.line25 &&
         a.line26 == b.line26 && a.line27 == b.line27 && a.line28 == b.line28 &&
         a.line29 == b.line29 && a.line30 == b.line30 && a.caller_phone == b.caller_phone &&
         a.line32 == b.line32 && a.line33 == b.line33 && a.area_code == b.area_code &&
         a.exchange == b.exchange;
}

bool no_line_end(const Text& t) {
  for (int i = 1; i <= t.length(); ++i) {
    uint8_t c = t.at(i);
    if (c == '\r' || c == '\n' || c == 26) return false;
  }
  return true;
}

void door_file_one(const uint8_t* data, size_t size) {
  FuzzPc& f = fuzz_pc();
  f.boot();
  f.write("SFDOORS.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  Read first = read_door(f);
  if (!first.outcome.returned) {
    // A number line the program uses that is not a number, or does not fit: error 106, and
    // the host's file stays as it was.
    FUZZ_CHECK(first.outcome.run_time_error && first.outcome.exit_code == 106);
    FUZZ_CHECK(f.read("SFDOORS.DAT").size() == size);
    return;
  }
  const DoorRecord& d = first.door;
  FUZZ_CHECK(d.caller_name.length() <= 40 && d.caller_password.length() <= 14);
  FUZZ_CHECK(d.caller_phone.length() <= 20 && d.exchange.length() <= 3);
  FUZZ_CHECK(no_line_end(d.caller_name) && no_line_end(d.caller_password) &&
             no_line_end(d.caller_phone));
  for (const Text& extra : d.extra_lines) FUZZ_CHECK(no_line_end(extra));

  // Written back with the level as read, the file must read as the same record.
  DoorRecord kept = d;
  kept.new_level = d.current_level;
  std::string written = write_door(f, kept);
  Read again = read_door(f);
  FUZZ_CHECK(again.outcome.returned);
  FUZZ_CHECK(same_fields(d, again.door));
  FUZZ_CHECK(again.door.extra_lines.size() == d.extra_lines.size());
  kept = again.door;
  kept.new_level = again.door.current_level;
  FUZZ_CHECK(write_door(f, kept) == written);
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(door_file, tarvance::fuzzing::door_file_one)
