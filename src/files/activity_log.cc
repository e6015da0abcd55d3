// Implementation details: the temporary log is a TextFile kept open for the whole visit, so its
// lines reach the disk in 128-character blocks and at the merge. With logging off every routine
// here returns at once and no log file is opened, read, written or deleted.

#include "files/activity_log.h"

#include "control/visit.h"
#include "files/text_file.h"
#include "platform/dos.h"
#include "text/text_helpers.h"

namespace tarvance {

namespace {

// The merge copies at most this many characters of a line.
constexpr uint8_t kMergedLineLength = 80;

Text two_digits(int value) {
  Text t = number_to_text_width(value, 2);
  replace_char(t, ' ', '0', 1, 1);
  return t;
}

}  // namespace

void open_temp_log(Visit& v) {
  if (!v.settings.logging_enabled) return;
  TextFile& log = v.files.temp_log;
  text_assign(v, log, v.data_dir + "RNTemp.Log");
  text_rewrite(v, log, Io::kTested);
  if (io_result(v) != 0) {
    v.pc.console.write(Text("Error Opening Log File.  Program Halted.") + crlf);
    end_program(0);
  }
  v.files.temp_log_opened = true;
}

void log_write_line(Visit& v, const Text& text) {
  // Before the log is open (or once the merge has begun) there is nowhere to write.
  if (!v.settings.logging_enabled || !v.files.temp_log_opened) return;
  text_write_line(v, v.files.temp_log, text);
}

void merge_logs(Visit& v) {
  if (!v.settings.logging_enabled || !v.files.temp_log_opened) return;
  v.files.temp_log_opened = false;
  TextFile& temp = v.files.temp_log;
  TextFile& main = v.files.main_log;
  text_close(v, temp);
  text_assign(v, main, v.data_dir + "Tarvance.Log");
  text_append(v, main);
  text_reset(v, temp);
  while (!text_eof(v, temp)) text_write_line(v, main, text_read_line(v, temp, kMergedLineLength));
  text_close(v, main);
  text_close(v, temp);
  text_erase(v, temp);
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
