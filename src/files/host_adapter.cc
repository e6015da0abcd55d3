// Implementation details: the setting is read at start-up right after the command line, so a
// level that Synchronet would not take stops the door before any caller is told of it.
// MODUSER.DAT holds only what the door changes: a credit adjustment of 0 and the new main
// level, each line ended by CR LF. Synchronet leaves every field whose line is missing as it
// was, and gives the caller the new level's own time, so the granted minutes cannot go with
// it. The file is written through the same replacement as the door file, so that Synchronet
// finds the old state or the whole new one, never half of it.
//
// Synchronet gives the door no variable that names its drop file, only its node directory, so
// the door looks where "Place Drop File In" may put it. A drop file stays after its door has
// ended, in the start-up directory that every node shares, and in a node's own directories
// once the program's setting has changed, so a file is taken only when it can be this visit's
// (see written_for_this_visit), and of two such the newer: the password and the phone of
// another caller must never be this caller's.

#include "files/host_adapter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/door_file.h"
#include "files/text_file.h"
#include "host/secret_wipe.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

const Text kDoorFile{"SFDOORS.DAT"};
const Text kUserDataFile{"MODUSER.DAT"};
// Levels from here on are the sysop's: Synchronet takes none of them from MODUSER.DAT.
constexpr int16_t kSynchronetSysopLevel = 90;
// How much of a wrong value the sysop's line repeats.
constexpr uint8_t kMaxShownValue = 20;
constexpr int kMaxNode = 65535;
const Text kAborted{"Make necessary correction.  Program aborted."};

/// The directory part of a DOS path: everything up to its last separator or drive colon.
Text directory_of(const Text& path) {
  int end = path.length();
  while (end > 0 && path.at(end) != '\\' && path.at(end) != '/' && path.at(end) != ':') --end;
  return copy_text(path, 1, static_cast<uint8_t>(end));
}

bool is_separator(uint8_t c) { return c == '/' || c == '\\'; }

/// MODUSER.DAT beside the door file with Synchronet; nothing for a host that reads the door
/// file back.
Text user_data_file_for(const HostSetting& setting) {
  return setting.host == BbsHost::kSynchronet ? directory_of(setting.door_file) + kUserDataFile
                                              : Text();
}

/// Seconds since 1970 of a local date and time, to compare two of them.
int64_t local_seconds(const DosDate& date, int seconds_of_day) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{date.year}, month{static_cast<unsigned>(date.month)},
                                      std::chrono::day{static_cast<unsigned>(date.day)}};
  return static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + seconds_of_day;
}

std::string clock_time(int seconds_of_day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds_of_day / 3600 % 100,
                seconds_of_day / 60 % 60, seconds_of_day % 60);
  return buffer;
}

/// Whether the drop file at `path`, written at `written_date` and `written_time`, was written
/// for this visit: empty when it was, otherwise why it is taken for another caller's.
///
/// The door is not told when this visit's caller logged on, but the file is: Synchronet writes
/// the logon time on line 15 (seconds since midnight) and the file just before it starts the
/// door, so this caller's file was written after that logon, and one written before it is left
/// over from an earlier visit. Line 15 has no date: the logon is taken as today's, or as
/// yesterday's when that time of day is still to come (a caller on line across midnight). The
/// file's time is the one DOS keeps, to 2 seconds, and the comparison allows for that. A file
/// that another node's visit wrote after this caller logged on passes that test, so when the
/// BBS names the node (SBBSNNUM) the node on line 24 must be this one too.
std::string written_for_this_visit(Visit& v, const Text& path, const DosDate& written_date,
                                   const DosTime& written_time, int64_t& written_at) {
  std::vector<Text> lines;
  uint16_t error;
  if (!read_door_lines(v, path, lines, error)) {
    return "cannot be read (error " + std::to_string(error) + ")";
  }
  int64_t logon_s = -1, node = -1;
  const bool has_logon =
      lines.size() >= 15 && door_line_number(lines[14], logon_s) && logon_s >= 0 && logon_s < 86400;
  const bool has_node = lines.size() >= 24 && door_line_number(lines[23], node);
  for (Text& line : lines) secret_wipe(line);

  if (!has_logon) return "has no logon time on line 15, so it cannot be told from another caller's";
  if (v.host.node > 0 && (!has_node || node != v.host.node)) {
    return "was written for node " + (has_node ? std::to_string(node) : std::string("(none)")) +
           ", not node " + std::to_string(v.host.node);
  }
  const DosDate today = v.pc.dos.get_date();
  const DosTime now = v.pc.dos.get_time();
  const int now_s = now.hour * 3600 + now.minute * 60 + now.second;
  int64_t logon_at = local_seconds(today, static_cast<int>(logon_s));
  if (logon_s > now_s) logon_at -= 86400;
  const int written_s = written_time.hour * 3600 + written_time.minute * 60 + written_time.second;
  written_at = local_seconds(written_date, written_s);
  constexpr int kDosTimeStep = 2;  // DOS keeps a file's time in steps of 2 seconds
  if (written_at + kDosTimeStep > logon_at) return "";
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", written_date.year, written_date.month,
                written_date.day);
  return "was written " + std::string(date) + " " + clock_time(written_s) +
         ", before this visit's logon at " + clock_time(static_cast<int>(logon_s)) +
         " (its line 15): it is another caller's";
}

/// Why the drop file at `path` cannot be this visit's: empty when it can, with the time it was
/// written in `written_at`.
std::string passed_over(Visit& v, const Text& path, int64_t& written_at) {
  if (path.length() > kMaxDosPath) {
    return "makes a path of more than 64 characters, which DOS refuses";
  }
  DosFiles& files = v.pc.files;
  uint16_t handle, error;
  if (!files.open(path.view(), open_mode::kRead | open_mode::kDenyNone, handle, error)) {
    return error == dos_error::kFileNotFound || error == dos_error::kPathNotFound
               ? "not there"
               : "cannot be opened (error " + std::to_string(error) + ")";
  }
  DosDate date{};
  DosTime time{};
  const bool dated = files.file_time(handle, date, time, error);
  uint16_t ignored;
  files.close(handle, ignored);
  if (!dated) return "has no time of writing (error " + std::to_string(error) + ")";
  return written_for_this_visit(v, path, date, time, written_at);
}

}  // namespace

const char* host_name(BbsHost host) {
  switch (host) {
    case BbsHost::kSpitfire: return "spitfire";
    case BbsHost::kSynchronet: return "synchronet";
  }
  return "";
}

bool find_host_setting(const Dos& dos, HostSetting& setting, Text& problem) {
  setting = HostSetting{};
  const Text spelled = dos.get_env("TARVANCE_HOST").value_or(Text());
  Text name = spelled;
  lower_case(name);
  auto set = [&](const char* variable) { return !dos.get_env(variable).value_or(Text()).empty(); };
  if (name == Text(host_name(BbsHost::kSynchronet))) {
    setting.host = BbsHost::kSynchronet;
    setting.found_by = HostFoundBy::kTarvanceHost;
  } else if (name == Text(host_name(BbsHost::kSpitfire))) {
    setting.found_by = HostFoundBy::kTarvanceHost;
  } else if (!name.empty()) {
    problem = "TARVANCE_HOST is \"" + copy_text(spelled, 1, kMaxShownValue) +
              "\": the door knows spitfire and synchronet." + crlf + kAborted;
    return false;
  } else if (set("SBBSNODE") && set("SBBSCTRL")) {
    setting.host = BbsHost::kSynchronet;
    setting.found_by = HostFoundBy::kSynchronetEnvironment;
  }
  if (const Text node = dos.get_env("SBBSNNUM").value_or(Text()); !node.empty()) {
    uint16_t conversion_error;
    const int32_t n = text_to_number(node, conversion_error);
    if (conversion_error != 0 || n < 1 || n > kMaxNode) {
      problem = "SBBSNNUM is \"" + copy_text(node, 1, kMaxShownValue) +
                "\", which is not a node number." + crlf + kAborted;
      return false;
    }
    setting.node = n;
  }
  if (std::optional<Text> named = dos.get_env("TARVANCE_DOOR_FILE"); named && !named->empty()) {
    setting.door_file = *named;
    setting.door_file_named = true;
  }
  setting.user_data_file = user_data_file_for(setting);
  if (setting.door_file.length() > kMaxDosPath || setting.user_data_file.length() > kMaxDosPath) {
    problem =
        Text("TARVANCE_DOOR_FILE makes a path of more than 64 characters, which DOS refuses.") +
        crlf + kAborted;
    return false;
  }
  return true;
}

void find_synchronet_door_file(Visit& v) {
  HostSetting& h = v.host;
  if (h.host != BbsHost::kSynchronet || h.door_file_named) return;
  h.door_file_places.clear();
  const std::optional<Text> node_env = v.pc.dos.get_env("SBBSNODE");
  if (Text node_dir = node_env.value_or(Text()); !node_dir.empty()) {
    if (!is_separator(node_dir.at(node_dir.length()))) node_dir += '/';
    h.door_file_places.push_back({node_dir + kDoorFile, "the node directory (SBBSNODE)", ""});
    h.door_file_places.push_back(
        {node_dir + "temp/" + kDoorFile, "the node's temporary directory", ""});
  }
  h.door_file_places.push_back({kDoorFile, "the start-up directory", ""});

  // A file of an earlier visit that passes for this one can only be older than this visit's,
  // which Synchronet wrote as it started the door; of two written at once the first place's.
  size_t taken = h.door_file_places.size();
  int64_t newest = 0;
  for (size_t i = 0; i < h.door_file_places.size(); ++i) {
    DoorFilePlace& place = h.door_file_places[i];
    int64_t written_at = 0;
    place.passed_over = passed_over(v, place.path, written_at);
    if (!place.passed_over.empty()) continue;
    if (taken == h.door_file_places.size() || written_at > newest) {
      taken = i;
      newest = written_at;
    }
  }
  for (size_t i = 0; i < h.door_file_places.size(); ++i) {
    DoorFilePlace& place = h.door_file_places[i];
    if (i != taken && place.passed_over.empty()) {
      place.passed_over = std::string("older than the one in ") + h.door_file_places[taken].where;
    }
  }
  // None found: reading the first fails as a missing door file.
  h.door_file = h.door_file_places[taken < h.door_file_places.size() ? taken : 0].path;
  h.user_data_file = user_data_file_for(h);
}

bool host_takes_levels(const HostSetting& setting, const Settings& settings, Text& problem) {
  if (setting.host != BbsHost::kSynchronet) return true;
  for (auto [option, level] :
       {std::pair{"SL", settings.grant_level}, std::pair{"MA", settings.limited_level}}) {
    if (level >= kSynchronetSysopLevel) {
      problem = Text(option) + "=" + number_to_text(level) +
                " is too high for Synchronet, which takes levels below 90 from a door." + crlf +
                kAborted;
      return false;
    }
  }
  return true;
}

bool in_synchronet_layout(const std::vector<Text>& lines) {
  constexpr size_t kSynchronetLines = 32;
  if (lines.size() != kSynchronetLines) return false;
  const Text& drop_dir = lines[8];
  if (drop_dir.empty() || !is_separator(drop_dir.at(drop_dir.length()))) return false;
  for (int line : {10, 17, 18, 19, 21}) {
    const Text& word = lines[static_cast<size_t>(line - 1)];
    if (!(word == Text("TRUE")) && !(word == Text("FALSE"))) return false;
  }
  for (int line = 24; line <= 30; ++line) {
    const Text& number = lines[static_cast<size_t>(line - 1)];
    if (number.empty()) return false;
    for (int i = 1; i <= number.length(); ++i) {
      if (number.at(i) < '0' || number.at(i) > '9') return false;
    }
  }
  return true;
}

void read_host_setting(Visit& v) {
  Text problem;
  if (!find_host_setting(v.pc.dos, v.host, problem) ||
      !host_takes_levels(v.host, v.settings, problem)) {
    v.pc.sysop_line(problem);
    end_visit(v, DirectEnding::kHostRefused);
  }
  find_synchronet_door_file(v);
}

void write_back_to_host(Visit& v) {
  if (v.host.host != BbsHost::kSynchronet) {
    write_door_file(v);
    return;
  }
  TextFile f;
  text_assign(v, f, v.host.user_data_file);
  text_rewrite_replacing(v, f, Io::kTested);
  uint16_t error = io_result(v);
  if (error == 0) {
    text_write_line(v, f, "0");  // no credit adjustment
    text_write(v, f, v.door.new_level);
    text_write_line(v, f);
    text_close(v, f, Io::kTested);
    error = io_result(v);
  }
  if (error != 0) {
    v.pc.sysop_line("The new level did not reach Synchronet: MODUSER.DAT could not be written.");
    run_time_error(error, Text(f.path));
  }
  forget_password(v);  // nothing needs it once the host has the level
}

}  // namespace tarvance
