// Implementation details: the file is read once at start-up through the text-file layer, as
// every file of the door is, so that its name is found in any letter case, a symlink is
// followed only as the door follows one, and a byte-order mark is skipped. Each line is taken
// whole: one longer than a line of text (255 characters) is refused rather than cut, since a
// cut value would name another line or number. The whole file is parsed before anything of it
// is used, and every bad line is named, so the sysop mends them in one go; the door then stops
// at start, as it does for a bad command line, rather than run with a setting it did not read.

#include "files/settings_file_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "files/door_file.h"
#include "files/text_file.h"
#include "host/serial_line.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/serial_ports.h"
#include "text/text_helpers.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

void set_grant_level(Settings& s, int32_t n) { s.grant_level = static_cast<int16_t>(n); }
void set_grant_minutes(Settings& s, int32_t n) { s.grant_minutes = static_cast<int16_t>(n); }
void set_long_distance(Settings& s, int32_t yes) { s.allow_long_distance = yes != 0; }
void set_limited_level(Settings& s, int32_t n) { s.limited_level = static_cast<int16_t>(n); }
void set_limited_minutes(Settings& s, int32_t n) { s.limited_minutes = static_cast<int16_t>(n); }

// One row a key. A line's key is looked up where the ports are wired; an option's row sets it.
constexpr SettingKey kKeys[] = {
    {"COM1", SettingKind::kLine, true, "the line behind COM1", nullptr},
    {"COM2", SettingKind::kLine, true, "the line behind COM2", nullptr},
    {"COM3", SettingKind::kLine, true, "the line behind COM3", nullptr},
    {"COM4", SettingKind::kLine, true, "the line behind COM4", nullptr},
    {"SL", SettingKind::kNumber, false, "security level given to a verified caller",
     set_grant_level},
    {"VT", SettingKind::kNumber, false, "daily minutes given to a verified caller",
     set_grant_minutes},
    {"LD", SettingKind::kYesNo, false, "call long-distance callers back", set_long_distance},
    {"MA", SettingKind::kNumber, false, "security level given where no callback is made",
     set_limited_level},
    {"MT", SettingKind::kNumber, false, "daily minutes with limited access", set_limited_minutes},
    // The code path for a caller without a modem line (phone/code_settings.h reads these).
    {"SmsVia", SettingKind::kText, true, "how a text message with a code leaves the BBS",
     nullptr, "none|gsm|spool|command"},
    {"SmsLine", SettingKind::kLine, true, "the GSM modem's line", nullptr},
    {"SmsMode", SettingKind::kText, true, "how the door talks to the GSM modem", nullptr,
     "auto|text|pdu"},
    {"SmsSpool", SettingKind::kText, false, "smstools3's outgoing spool directory", nullptr},
    {"SmsSpoolWork", SettingKind::kText, false,
     "where a spool file is written before it is renamed into the spool", nullptr},
    {"SmsCommand", SettingKind::kText, true, "the command that sends a text message", nullptr},
    {"CountryCode", SettingKind::kNumber, false, "the BBS's country calling code", nullptr},
    {"BbsName", SettingKind::kText, false, "the BBS's name in the text message", nullptr},
    {"CodesPerNumber", SettingKind::kNumber, false, "codes to one number in 24 hours", nullptr},
    {"CodesPerUser", SettingKind::kNumber, false, "codes to one BBS user in 24 hours", nullptr},
    {"CodesPerDay", SettingKind::kNumber, false, "codes from the whole BBS in 24 hours", nullptr},
    // The spoken code, by the BBS's own voice modem (phone/voice_way.h).
    {"VoiceLine", SettingKind::kLine, true, "the voice modem's line", nullptr},
    {"VoiceLineSpeed", SettingKind::kText, true, "the voice modem's line speed", nullptr,
     "57600|115200|230400|460800"},
    {"VoiceName", SettingKind::kText, false, "the espeak-ng voice the code is said in", nullptr},
    {"VoiceWordsPerMinute", SettingKind::kNumber, false, "how fast the code is said", nullptr},
};

// A node number as SBBSNNUM gives it.
constexpr int kMaxNode = 65535;
// The most lines the door reads: a settings file is a screenful, not a log.
constexpr size_t kMaxLines = 1000;
// How much of a bad line the sysop's line repeats.
constexpr uint8_t kMaxShown = 40;
// The most bad lines named on the local screen; --check names them all.
constexpr size_t kMaxShownProblems = 10;
const Text kAborted{"Make necessary correction.  Program aborted."};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

/// The sysop's text in quotes, cut where it is long.
Text quoted(std::string_view s) {
  Text shown = copy_text(Text(s), 1, kMaxShown);
  return "\"" + shown + (s.size() > kMaxShown ? "...\"" : "\"");
}

// The problem of a line whose key is none of the settings: the keys listed after it, or, where
// they do not all fit in a line of the screen's and the log's, where they are listed.
Text unknown_key_problem(std::string_view name) {
  std::string listed = "no setting is called " + quoted(name).str() + " (the settings are ";
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    listed += i == 0 ? "" : i + 1 == std::size(kKeys) ? " and " : ", ";
    listed += kKeys[i].name;
  }
  listed += ')';
  if (listed.size() <= Text::kMaxLength) return Text(listed);
  return "no setting is called " + quoted(name) + " (man tarvance.conf lists the settings)";
}

const SettingKey* key_named(std::string_view name) {
  for (const SettingKey& key : kKeys) {
    if (same_ignoring_case(key.name, name)) return &key;
  }
  return nullptr;
}

/// "node N" before the key's colon: N, or 0 when it is not that.
int node_number(std::string_view prefix) {
  if (prefix.size() < 5 || !same_ignoring_case(prefix.substr(0, 4), "node")) return 0;
  std::string_view digits = trimmed(prefix.substr(4));
  if (digits.empty() || digits.size() > 5) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxNode ? n : 0;
}

/// The number a value holds, when it is one that a 16-bit setting takes.
std::optional<int32_t> option_number(std::string_view value) {
  uint16_t conversion_error;
  const int32_t n = text_to_number(Text(value), conversion_error);
  if (conversion_error != 0 || value.size() > 12 || n < std::numeric_limits<int16_t>::min() ||
      n > std::numeric_limits<int16_t>::max()) {
    return std::nullopt;
  }
  return n;
}

std::optional<int32_t> yes_no(std::string_view value) {
  for (std::string_view yes : {"Y", "YES"}) {
    if (same_ignoring_case(value, yes)) return 1;
  }
  for (std::string_view no : {"N", "NO"}) {
    if (same_ignoring_case(value, no)) return 0;
  }
  return std::nullopt;
}

/// What is wrong with `value` for `key`; empty when nothing.
Text value_problem(const SettingKey& key, std::string_view value) {
  const Text setting = Text(key.name) + " = " + quoted(value);
  switch (key.kind) {
    case SettingKind::kLine:
      if (line_kind(std::string(value)) != LineKind::kUnknown) return Text();
      return setting +
             " is no line: give a device path, rfc2217://HOST:PORT, ip232://HOST:PORT or "
             "rfc2217+unix:PATH, or nothing for no line";
    case SettingKind::kNumber:
      if (option_number(value)) return Text();
      return setting + " is not a number from -32768 to 32767";
    case SettingKind::kYesNo:
      if (yes_no(value)) return Text();
      return setting + ": give Y or N";
    case SettingKind::kText: {
      if (key.choices.empty()) return Text();
      std::string_view rest = key.choices;
      Text words;
      while (!rest.empty()) {
        const size_t bar = rest.find('|');
        const std::string_view word = rest.substr(0, bar);
        if (same_ignoring_case(word, value)) return Text();
        words += Text(words.empty() ? "" : ", ") + Text(word);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
      }
      return setting + ": give one of " + words;
    }
  }
  return Text();
}

Text node_words(int node) { return node == 0 ? Text() : " for node " + number_to_text(node); }

/// The settings file's lines; a line longer than a text line is left empty, its number in
/// `too_long`. False with the DOS error when the file cannot be opened.
bool read_settings_lines(Visit& v, const Text& path, std::vector<Text>& lines,
                         std::vector<int>& too_long, bool& too_many, uint16_t& error) {
  TextFile f;
  text_assign(v, f, path);
  text_reset(v, f, Io::kTested);
  if (error = io_result(v); error != 0) return false;
  too_many = false;
  while (!text_eof(v, f)) {
    if (lines.size() == kMaxLines) {
      too_many = true;
      break;
    }
    Text line = text_read(v, f, Text::kMaxLength);
    const bool longer = !text_read(v, f, 1).empty();
    text_read_line_end(v, f);
    if (longer) {
      too_long.push_back(static_cast<int>(lines.size()) + 1);
      line = Text();
    }
    lines.push_back(line);
  }
  text_close(v, f);
  return true;
}

}  // namespace

std::span<const SettingKey> setting_keys() { return kKeys; }

std::vector<SettingsProblem> parse_settings_lines(const std::vector<Text>& lines,
                                                  std::vector<SettingsEntry>& entries) {
  std::vector<SettingsProblem> problems;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    auto problem = [&](Text what) { problems.push_back({number, std::move(what)}); };
    const std::string_view line = trimmed(lines[i].view());
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem(quoted(line) + " is not a setting: write KEY = VALUE, or node N: KEY = VALUE");
      continue;
    }
    std::string_view name = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    int node = 0;
    if (size_t colon = name.find(':'); colon != std::string_view::npos) {
      const std::string_view prefix = trimmed(name.substr(0, colon));
      node = node_number(prefix);
      if (node == 0) {
        problem(quoted(prefix) + " is not \"node N\" with a node number from 1 to 65535");
        continue;
      }
      name = trimmed(name.substr(colon + 1));
    }
    const SettingKey* key = key_named(name);
    if (key == nullptr) {
      problem(unknown_key_problem(name));
      continue;
    }
    if (node != 0 && !key->per_node) {
      problem(Text(key->name) + " is the same on every node: write it without \"node " +
              number_to_text(node) + ":\"");
      continue;
    }
    if (Text wrong = value_problem(*key, value); !wrong.empty()) {
      problem(wrong);
      continue;
    }
    auto earlier = std::find_if(entries.begin(), entries.end(), [&](const SettingsEntry& e) {
      return e.key == key->name && e.node == node;
    });
    if (earlier != entries.end()) {
      problem(Text(key->name) + node_words(node) + " is set on line " +
              number_to_text(earlier->line) + " already");
      continue;
    }
    entries.push_back({key->name, node, Text(value), number});
  }
  return problems;
}

const SettingsEntry* setting_for_node(const SettingsFile& file, std::string_view key, int node) {
  const SettingsEntry* every_node = nullptr;
  for (const SettingsEntry& e : file.entries) {
    if (e.key != key) continue;
    if (node != 0 && e.node == node) return &e;
    if (e.node == 0) every_node = &e;
  }
  return every_node;
}

bool load_settings_file(Visit& v, std::vector<Text>& problems) {
  v.settings_file = SettingsFile{};
  const Text in_data_dir = v.data_dir + kSettingsFileName;
  for (const Text& path : {in_data_dir, v.settings.system_settings_file}) {
    if (path.empty()) continue;
    if (path.length() > kMaxDosPath) {
      v.pc.report("the settings file " + path.str() +
                  " is not looked for: its path has more than 64 characters, which DOS refuses");
      continue;
    }
    std::vector<Text> lines;
    std::vector<int> too_long;
    bool too_many;
    uint16_t error;
    if (!read_settings_lines(v, path, lines, too_long, too_many, error)) {
      if (error == dos_error::kFileNotFound || error == dos_error::kPathNotFound) continue;
      problems.push_back(path + " cannot be read (error " + number_to_text(error) + ")");
      return false;
    }
    v.settings_file.path = path;
    std::vector<SettingsProblem> found = parse_settings_lines(lines, v.settings_file.entries);
    for (int line : too_long) found.push_back({line, "longer than 255 characters"});
    std::sort(found.begin(), found.end(),
              [](const SettingsProblem& a, const SettingsProblem& b) { return a.line < b.line; });
    if (too_many) found.push_back({static_cast<int>(kMaxLines) + 1, "more than 1000 lines"});
    for (const SettingsProblem& p : found) {
      problems.push_back(path + ", line " + number_to_text(p.line) + ": " + p.what);
    }
    return problems.empty();
  }
  return true;
}

void read_settings_file(Visit& v) {
  std::vector<Text> problems;
  if (!load_settings_file(v, problems)) {
    for (size_t i = 0; i < problems.size() && i < kMaxShownProblems; ++i) {
      v.pc.sysop_line(problems[i]);
    }
    if (problems.size() > kMaxShownProblems) {
      v.pc.sysop_line("... and " +
                      number_to_text(static_cast<int32_t>(problems.size() - kMaxShownProblems)) +
                      " more such lines.");
    }
    v.pc.sysop_line(kAborted);
    end_program(0);
  }
  for (const SettingsEntry& e : v.settings_file.entries) {
    const SettingKey& key = *key_named(e.key);
    if (key.apply == nullptr) continue;
    key.apply(v.settings, key.kind == SettingKind::kYesNo ? *yes_no(e.value.view())
                                                          : *option_number(e.value.view()));
  }
}

bool settings_file_sets_options(const Visit& v) {
  return std::any_of(v.settings_file.entries.begin(), v.settings_file.entries.end(),
                     [](const SettingsEntry& e) { return key_named(e.key)->apply != nullptr; });
}

const SettingsEntry* com_line_setting(const Visit& v, int port) {
  if (port < 1 || port > 4) return nullptr;
  constexpr std::string_view kComKeys[] = {"COM1", "COM2", "COM3", "COM4"};
  return setting_for_node(v.settings_file, kComKeys[port - 1], v.host.node);
}

void choose_com_lines(Visit& v) {
  for (int port = 1; port <= 4; ++port) {
    // TARVANCE_COMn, which the PC was built with, wins.
    if (!v.pc.serial.line_name(port).empty()) continue;
    if (const SettingsEntry* e = com_line_setting(v, port)) {
      // A port already in use (a test's own line attached to it) keeps its line.
      v.pc.serial.set_line_name(port, e->value.str());
    }
  }
}

}  // namespace tarvance
