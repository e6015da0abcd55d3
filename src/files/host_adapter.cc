// Implementation details: the setting is read at start-up right after the command line, so a
// level that Synchronet would not take stops the door before any caller is told of it.
// MODUSER.DAT holds only what the door changes: a credit adjustment of 0 and the new main
// level, each line ended by CR LF. Synchronet leaves every field whose line is missing as it
// was, and gives the caller the new level's own time, so the granted minutes cannot go with
// it. The file is written through the same replacement as the door file, so that Synchronet
// finds the old state or the whole new one, never half of it.

#include "files/host_adapter.h"

#include <cstdint>

#include "files/text_file.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "text/text_helpers.h"
#include "visit/endings.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

const Text kUserDataFile{"MODUSER.DAT"};
// Levels from here on are the sysop's: Synchronet takes none of them from MODUSER.DAT.
constexpr int16_t kSynchronetSysopLevel = 90;
// How much of a wrong value the sysop's line repeats.
constexpr uint8_t kMaxShownValue = 20;
const Text kAborted{"Make necessary correction.  Program aborted."};

/// The directory part of a DOS path: everything up to its last separator or drive colon.
Text directory_of(const Text& path) {
  int end = path.length();
  while (end > 0 && path.at(end) != '\\' && path.at(end) != '/' && path.at(end) != ':') --end;
  return copy_text(path, 1, static_cast<uint8_t>(end));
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
  if (name == Text(host_name(BbsHost::kSynchronet))) {
    setting.host = BbsHost::kSynchronet;
  } else if (!name.empty() && !(name == Text(host_name(BbsHost::kSpitfire)))) {
    problem = "TARVANCE_HOST is \"" + copy_text(spelled, 1, kMaxShownValue) +
              "\": the door knows spitfire and synchronet." + crlf + kAborted;
    return false;
  }
  if (std::optional<Text> named = dos.get_env("TARVANCE_DOOR_FILE"); named && !named->empty()) {
    setting.door_file = *named;
    setting.door_file_named = true;
  }
  if (setting.host == BbsHost::kSynchronet) {
    setting.user_data_file = directory_of(setting.door_file) + kUserDataFile;
  }
  if (setting.door_file.length() > kMaxDosPath || setting.user_data_file.length() > kMaxDosPath) {
    problem =
        Text("TARVANCE_DOOR_FILE makes a path of more than 64 characters, which DOS refuses.") +
        crlf + kAborted;
    return false;
  }
  return true;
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
  const Text kFixedLines[] = {"15", "0", "100000", "0"};  // lines 25 to 28
  if (lines.size() != kSynchronetLines) return false;
  for (size_t i = 0; i < std::size(kFixedLines); ++i) {
    if (!(lines[24 + i] == kFixedLines[i])) return false;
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
}

void write_back_to_host(Visit& v) {
  if (v.host.user_data_file.empty()) return;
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
}

}  // namespace tarvance
