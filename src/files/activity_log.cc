// Implementation details: the temporary log is a TextFile kept open for the whole visit, so its
// lines reach the disk in 128-character blocks and at the merge. With logging off every routine
// here returns at once and no log file is opened, read, written or deleted.
//
// Nodes of a multi-node BBS may share one data directory. Each node holds its temporary log
// exclusively from start-up until the merge has deleted it, so no node ever empties another's:
// the first node uses RNTemp.Log, a node that finds it in use takes RNTemp2.Log, and so on.
// The merge reads the log through a second handle while the first still holds it, and deletes
// it before letting go.

#include "files/activity_log.h"

#include "files/text_file.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

// The merge copies at most this many characters of a line.
constexpr uint8_t kMergedLineLength = 80;
// Temporary logs in one data directory: as many nodes as may log at once.
constexpr int kTempLogNames = 99;

Text temp_log_name(int n) {
  return n == 1 ? kTempLog : Text("RNTemp") + number_to_text(n) + ".Log";
}

Text two_digits(int value) {
  Text t = number_to_text_width(value, 2);
  replace_char(t, ' ', '0', 1, 1);
  return t;
}

}  // namespace

void open_temp_log(Visit& v) {
  if (!v.settings.logging_enabled) return;
  TextFile& log = v.files.temp_log;
  for (int n = 1; n <= kTempLogNames; ++n) {
    text_assign(v, log, v.data_dir + temp_log_name(n));
    text_rewrite_exclusive(v, log, Io::kTested);
    uint16_t result = io_result(v);
    if (result == 0) {
      v.files.temp_log_opened = true;
      return;
    }
    if (result != dos_error::kSharingViolation) break;  // in use by another node: try the next
  }
  v.pc.sysop_line("Error Opening Log File.  Program Halted.");
  end_visit(v, DirectEnding::kLogNotOpened);
}

void log_write_line(Visit& v, const Text& text) {
  // Before the log is open (or once the merge has begun) there is nowhere to write.
  if (!v.settings.logging_enabled || !v.files.temp_log_opened) return;
  // A log line holds names and numbers the caller typed at logon.
  text_write_line(v, v.files.temp_log, as_one_line(text));
}

void merge_logs(Visit& v) {
  if (!v.settings.logging_enabled || !v.files.temp_log_opened) return;
  v.files.temp_log_opened = false;
  TextFile& temp = v.files.temp_log;
  TextFile& main = v.files.main_log;
  text_flush(v, temp);
  text_assign(v, main, v.data_dir + kMainLog);
  text_append(v, main);
  TextFile reader;
  text_assign(v, reader, Text(temp.path));
  text_reset(v, reader);
  while (!text_eof(v, reader)) {
    text_write_line(v, main, text_read_line(v, reader, kMergedLineLength));
  }
  text_close(v, main);
  text_close(v, reader);
  text_erase(v, reader);
  text_close(v, temp);
}

bool temp_log_open(const Visit& v) { return v.files.temp_log_opened; }

Text time_text(const Visit& v) {
  DosTime t = v.pc.dos.get_time();
  return two_digits(t.hour) + ":" + two_digits(t.minute);
}

Text date_text(const Visit& v) {
  DosDate d = v.pc.dos.get_date();
  return number_to_text(d.month) + "/" + number_to_text(d.day) + "/" +
         number_to_text(d.year - 1900);
}

}  // namespace tarvance
