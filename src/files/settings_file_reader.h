#pragma once
// The settings file, tarvance.conf: one plain-text file for the BBS, in the door's data
// directory or else /etc/tarvance/, for what does not fit a command line. Each line is blank, a
// comment (its first character other than a blank is "#" or ";"), or a setting:
//
//   [node N:] KEY = VALUE
//
// KEY one of the table below, in any letter case; VALUE the rest of the line without the blanks
// around it. "node N:" makes the setting for node N alone (N from 1, as SBBSNNUM numbers the
// nodes), and it wins over the same setting for every node. man/tarvance.conf.5 describes it
// for the sysop.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "visit/settings_file.h"

namespace tarvance {

struct Settings;
struct Visit;

/// The settings file's name, in the data directory.
inline const Text kSettingsFileName{"tarvance.conf"};

/// What a key's value must be.
enum class SettingKind {
  kLine,    // a serial line as TARVANCE_COMn takes it; empty: no line
  kNumber,  // a number from -32768 to 32767
  kYesNo,   // Y, YES, N or NO
  kText,    // any text: a path, a command, a name (a key with choices: one of them)
};

/// A key the settings file takes.
struct SettingKey {
  std::string_view name;
  SettingKind kind;
  bool per_node;  // may be given for one node ("node 12: COM1 = ...")
  std::string_view meaning;
  /// Sets the door's option from the value (a number, or 1 and 0 for yes and no) before the
  /// command line is read; null for a setting that is looked up where it is used.
  void (*apply)(Settings&, int32_t);
  /// For a text that must be one of a few words: the words, separated by "|"; empty for any.
  std::string_view choices = {};
};

/// Every key the settings file takes, one row each: a new setting (another modem's line, a
/// way of proving the number) is a row here and its use.
std::span<const SettingKey> setting_keys();

/// A line of the settings file that is not a setting.
struct SettingsProblem {
  int line;
  Text what;  // the file's own text quoted in it
};

/// Reads the settings file's lines (`lines[0]` is line 1) into `entries`: one for each
/// setting, and a problem for each line that is none (an unknown key, a value of the wrong
/// kind, a setting given twice).
std::vector<SettingsProblem> parse_settings_lines(const std::vector<Text>& lines,
                                                  std::vector<SettingsEntry>& entries);

/// The entry that sets `key` for `node`: the node's own, or else the one for every node; null
/// when the file sets neither.
const SettingsEntry* setting_for_node(const SettingsFile& file, std::string_view key, int node);

/// Finds and reads the settings file into v.settings_file: data_dir + tarvance.conf, or, when
/// the data directory has none, v.settings.system_settings_file; no file is no settings. False,
/// with a line for the sysop for each fault in `problems` ("tarvance.conf, line 3: ..."), when
/// the file cannot be read or holds lines that are not settings.
bool load_settings_file(Visit& v, std::vector<Text>& problems);

/// The start-up step after the data directory: load_settings_file, then the file's options
/// into v.settings (the command line, read next, wins over them). A fault is named on the local
/// screen, line by line, and ends the program (exit code 0).
void read_settings_file(Visit& v);

/// Whether the settings file gives any of the door's KEY=VALUE options.
bool settings_file_sets_options(const Visit& v);

/// The settings file's entry that names COM `port`'s line for this visit's node, or null. A
/// TARVANCE_COMn that is set and not empty wins over it (see choose_com_lines).
const SettingsEntry* com_line_setting(const Visit& v, int port);

/// The start-up step after the host setting (which gives the node): each COM port whose
/// TARVANCE_COMn is unset or empty gets the line the settings file names for this node.
void choose_com_lines(Visit& v);

}  // namespace tarvance
