// Implementation details: the steps run in a fixed order because each relies on the one before:
// the exit handler must be in place before anything can end the program, the data directory
// before any of the program's own files is named (the settings file among them), the settings
// file's options before the command line's (which win over them), both before the log (an
// option error ends the program before the log exists), and the host setting, which gives the
// node, before the lines of the node's COM ports are chosen. A number option that converts to a
// value outside 16 bits is refused as a parameter error rather than cut to its low bits, which
// would raise callers to a level the sysop never wrote.

#include "control/start_up.h"

#include <cstdint>
#include <limits>

#include "control/termination.h"
#include "display/status_panels.h"
#include "files/activity_log.h"
#include "files/door_file.h"
#include "files/host_adapter.h"
#include "files/settings_file_reader.h"
#include "files/text_file.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint8_t kMaxParameter = 10;
constexpr uint8_t kMaxMessage = 255;

/// The option's number for a 16-bit setting. A value that is not a number is 0, as the sysop
/// is told; one that does not fit 16 bits is a parameter error.
int16_t option_number(Visit& v, const Text& value) {
  uint16_t conversion_error;
  int32_t n = text_to_number(value, conversion_error);
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) {
    command_line_error(v);
  }
  return static_cast<int16_t>(n);
}

}  // namespace

void find_data_dir(Visit& v) {
  Text dir = copy_text(v.pc.dos.get_env("RNFILES").value_or(Text()), 1, kMaxDataDir);
  if (!dir.empty()) {
    trim_right_char(dir, '\\');
    dir = copy_text(dir + "\\", 1, kMaxDataDir);
  }
  v.data_dir = dir;
}

void read_message_slots(Visit& v) {
  TextFile f;
  text_assign(v, f, v.data_dir + kMessagesFile);
  text_reset(v, f, Io::kTested);
  if (io_result(v) != 0) terminate_visit(v, kReasonMessagesMissing);
  size_t n = 0;
  while (n < v.message_slots.size() && !text_eof(v, f)) {
    Text line = text_read_line(v, f, kMaxMessage);
    if (!line.empty() && line.at(1) == ';') continue;  // a comment fills no slot
    v.message_slots[n++] = line;
  }
  text_close(v, f);
}

void command_line_error(Visit& v) {
  v.pc.sysop_line("Command Line Parameter error");
  end_visit(v, DirectEnding::kParameterError);
}

void read_command_line(Visit& v) {
  Dos& dos = v.pc.dos;
  if (dos.param_count() == 0 && !settings_file_sets_options(v)) return;
  Settings& s = v.settings;
  for (int i = 1; i <= dos.param_count(); ++i) {
    Text parameter = copy_text(dos.param(i), 1, kMaxParameter);
    if (parameter.length() < 3 || parameter.at(3) != '=') command_line_error(v);
    Text value = copy_text(parameter, find_nth_char(parameter, '=', 1) + 1, kMaxParameter);
    upper_case(parameter);
    const uint8_t second = parameter.at(2);
    switch (parameter.at(1)) {
      case 'S':
        s.grant_level = option_number(v, value);
        break;
      case 'V':
        s.grant_minutes = option_number(v, value);
        break;
      case 'L':
        if (second == 'D') {
          upper_case(value);
          s.allow_long_distance = !value.empty() && value.at(1) == 'Y';
        }
        break;
      case 'M':
        if (second == 'A') s.limited_level = option_number(v, value);
        if (second == 'T') s.limited_minutes = option_number(v, value);
        break;
      case 'D':
      case 'H':
        break;
      default:
        command_line_error(v);
    }
  }
  if (s.limited_level > 0 && s.limited_minutes == 0) {
    v.pc.sysop_line(Text::of_char(kBel) +
                    "You have Set Command Line Parameter \"MA\" but not \"MT\".");
    v.pc.sysop_line("Make necessary correction.  Program aborted.");
    end_visit(v, DirectEnding::kLimitedWithoutMinutes);
  }
}

void start_up(Visit& v) {
  install_exit_handler(v);
  start_up_screen(v);
  find_data_dir(v);
  read_settings_file(v);
  read_command_line(v);
  read_host_setting(v);
  choose_com_lines(v);
  open_temp_log(v);
  read_message_slots(v);
  create_status_fields(v);
}

}  // namespace tarvance
