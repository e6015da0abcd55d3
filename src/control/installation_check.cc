// Implementation details: the check builds a Visit on its own PC and runs the door's steps on
// it one at a time, in the visit's order: the data directory, the command line, the host
// setting, the temporary log, the message slots and the door file. A step that would end the
// program is caught as the program's end is (run_program), and the lines it gave the sysop say
// why the door would stop there. The PC's file services refuse every change, so a step that
// would create a file (the temporary log) fails as on a write-protected disk: the check first
// asks the host whether the door's user could create it, and only runs the step to show the
// door's own words when it could not.
//
// The path of a visit is traced for each phone in turn, put in the door record as the door
// file would give it (visit_path.h).

#include "control/installation_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "control/check_door_layout.h"
#include "control/check_hints.h"
#include "control/check_lists.h"
#include "control/check_problems.h"
#include "control/start_up.h"
#include "control/visit_path.h"
#include "files/activity_log.h"
#include "files/door_file.h"
#include "files/host_adapter.h"
#include "files/settings_file_reader.h"
#include "files/text_file.h"
#include "host/clock.h"
#include "host/event_loop.h"
#include "host/line_probe.h"
#include "host/session_socket.h"
#include "pc/dos.h"
#include "phone/code_limits.h"
#include "phone/code_settings.h"
#include "phone/code_texts.h"
#include "phone/sms_command.h"
#include "phone/sms_message.h"
#include "phone/sms_way.h"
#include "phone/spoken_code.h"
#include "screening/limited_access.h"
#include "screening/screening.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

// Both the size of the slot_uses table and the end of the loop in message_slot_facts. The table
// goes by position, so raising this without adding rows would leave a slot with an empty `said`
// function, and calling that throws.
constexpr int kSlots = 20;

// The first character alone decides, so that a badly written number such as "(555) 1234567" still
// counts as a phone and visit_facts can report its form. An option like "SL=20" starts with a
// letter and is left for the door; an empty argument is no phone.
bool is_phone_argument(const std::string& arg) {
  return !arg.empty() && ((arg[0] >= '0' && arg[0] <= '9') || arg[0] == '(' || arg[0] == '+');
}

/// Written as AAA-EEE-NNNN: the door takes the area code from characters 1 to 3 and the
/// exchange from characters 5 to 7.
bool written_as_area_exchange_number(const Text& phone) {
  // Tested before the loop so that at(i) stays within the text: three digits, a dash, three
  // digits, a dash and four digits make 12. "5551234567" fails here with its 10 characters.
  if (phone.length() != 12) return false;
  for (int i = 1; i <= 12; ++i) {
    // Text counts its characters from 1, so in "555-123-4567" the dashes are at 4 and 8, and each
    // other place must be a digit.
    bool dash = i == 4 || i == 8;
    uint8_t c = phone.at(i);
    if (dash ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// For text that goes into a problem's words, where a plain string is needed and Fact::text would
// not fit. Control characters stay as they are here; the report's writers escape them.
std::string quoted(const Text& text) {
  std::string out = "\"";
  out += text_utf8(text);
  out += '"';
  return out;
}

/// The last name of a DOS path, after its last separator or drive colon.
std::string last_name(const Text& path) {
  std::string utf8 = text_utf8(path);
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name. "C:\RN\A.LST" and "C:A.LST" both give "A.LST".
  return utf8.substr(utf8.find_last_of("\\/:") + 1);
}

/// Where message slot N is said, and whether these settings ever say it.
struct SlotUse {
  const char* where;
  // Given the settings as they stand after start-up; `bad_list_found` matters to slot 2 alone,
  // whose text needs a match in RNBad.LST.
  std::function<bool(const Settings&, bool bad_list_found)> said;
};

// The row's place is its slot number: the first row is slot 1 and the last slot 20, and
// message_slot_facts looks up slot N at N - 1. Rows must therefore not be reordered, and slots
// with no use still need theirs.
std::array<SlotUse, kSlots> slot_uses() {
  auto never = [](const Settings&, bool) { return false; };
  auto always = [](const Settings&, bool) { return true; };
  auto limited = [](const Settings& s, bool) { return limited_access_configured(s); };
  auto long_distance = [](const Settings& s, bool) { return s.allow_long_distance; };
  const char* refused_long_distance =
      "when a long-distance choice cannot be called back and limited access is not set up, or "
      "the number holds characters that cannot be dialled";
  const char* verified_long_distance =
      "after a verified long-distance callback, before the line is dropped";
  return {{
      {"by no step", never},
      {"to a caller whose number is on RNBad.LST, and in the log",
       [](const Settings&, bool bad_list_found) { return bad_list_found; }},
      {"after an upgrade, when the door is built to drop the line then",
       [](const Settings& s, bool) { return s.hang_up_after_upgrade; }},
      {"by no step", never},
      {"before limited access, when the area code or the exchange may not be called long "
       "distance",
       [](const Settings& s, bool) {
         // Slot 5 needs both settings: with LD off the caller gets slot 19 before limited access,
         // and without limited access there is nothing to announce.
         return s.allow_long_distance && limited_access_configured(s);
       }},
      {"after the minutes of limited access", limited},
      {"last with limited access, when the caller returns to the BBS",
       [](const Settings& s, bool) {
         // Dropping the line after an upgrade rules this slot out, since the caller then does not
         // return to the BBS.
         return limited_access_configured(s) && !s.hang_up_after_upgrade;
       }},
      {refused_long_distance, always},
      {refused_long_distance, always},
      {refused_long_distance, always},
      {"by no step", never},
      {"by no step", never},
      {"to a caller already at the level SL gives", always},
      {"by no step", never},
      {"to a caller whose number is on RNUser.LST, when the duplicate check is built in",
       [](const Settings& s, bool) { return !s.skip_duplicate_check; }},
      {verified_long_distance, long_distance},
      {verified_long_distance, long_distance},
      {"to a long-distance caller who cannot be called back, when limited access is not set up",
       [](const Settings& s, bool) {
         // Slots 18 and 19 divide the case of LD off between them: 18 is said without limited
         // access, 19 with it, so the same settings never use both.
         return !s.allow_long_distance && !limited_access_configured(s);
       }},
      {"before limited access, when a long-distance choice is not allowed (LD)",
       [](const Settings& s, bool) {
         return !s.allow_long_distance && limited_access_configured(s);
       }},
      {"to a caller who rings in while the door waits to call back", always},
  }};
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// LineKind grows. The return after it serves a value outside the enumeration.
const char* line_kind_words(LineKind kind) {
  switch (kind) {
    case LineKind::kNone: return "none";
    case LineKind::kDevice: return "device";
    case LineKind::kRfc2217: return "RFC 2217";
    case LineKind::kIp232: return "ip232";
    case LineKind::kUnknown: return "unknown";
  }
  return "";
}

// The match is exact, case included, and a key that the table does not hold gets an empty meaning
// instead of stopping the report.
std::string_view key_meaning(std::string_view key) {
  for (const SettingKey& k : setting_keys()) {
    if (k.name == key) return k.meaning;
  }
  return "";
}

const char* found_by_words(HostFoundBy found_by) {
  switch (found_by) {
    case HostFoundBy::kDefault: return "nothing names it: the default";
    case HostFoundBy::kTarvanceHost: return "TARVANCE_HOST";
    case HostFoundBy::kSynchronetEnvironment:
      return "SBBSNODE and SBBSCTRL, which Synchronet sets for its programs";
  }
  return "";
}

/// A door-file line that the door uses as a number: what it holds, and the numbers its field
/// takes.
struct NumberLine {
  // `line` counts from 1, as the door file's lines are numbered in the report. The range is there
  // for the words of a problem; which lines are refused is decided by refused_door_lines, not by
  // these bounds.
  int line;
  const char* field;
  int64_t min, max;
};
// read_door uses what number_line finds without testing for null, so each line that
// refused_door_lines can name needs a row here. The bounds are those of a byte, a signed 16-bit
// number and a signed 32-bit number.
constexpr NumberLine kNumberLines[] = {
    {6, "COM port", 0, 255},
    {11, "security level", -32768, 32767},
    {14, "daily minutes", -32768, 32767},
    {15, "logon mark (seconds since midnight)", INT32_MIN, INT32_MAX},
    {16, "seconds adjustment", INT32_MIN, INT32_MAX},
    {20, "port speed", INT32_MIN, INT32_MAX},
};

const NumberLine* number_line(int line) {
  for (const NumberLine& n : kNumberLines) {
    if (n.line == line) return &n;
  }
  return nullptr;
}

// Gives "" for a line without a row, so the report can name any line without a null test.
const char* door_line_field(int line) {
  const NumberLine* n = number_line(line);
  return n == nullptr ? "" : n->field;
}

// Each line becomes words and not a quoted text, so the plain report shows it without quotation
// marks.
Fact text_list(const std::vector<std::string>& lines) {
  Fact list = Fact::list();
  for (const std::string& line : lines) list.push(line);
  return list;
}

// 3661 gives "01:01:01" and 86400 gives "24:00:00". The remainder by 100 keeps the hours to two
// digits; even for a negative value each part takes at most three characters, so 11 characters and
// the ending zero fit in the buffer.
std::string time_of_day(int32_t seconds) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

// Runs the door's start-up once on a private visit and turns what it left there into the report.
// start_up and read_door fill `v_` and `door_read_`; the *_facts methods then describe them and
// raise problems on the way, and run puts both together at the end. A stop does not end the check:
// later methods still run, and test `door_file_read_` where they need a complete record. One
// object serves one run, since problems and the first stop only gather.
class InstallationCheck {
 public:
  InstallationCheck(const PcConfig& door, const Settings& built_in);
  CheckResult run(const std::vector<std::string>& phones, const std::optional<std::string>& command,
                  bool connect);

 private:
  /// Runs one of the door's steps. False when it would end the program: `lines` then holds
  /// what it would tell the sysop, `code` its exit code.
  bool door_step(const std::function<void()>& step, std::vector<std::string>& lines, int& code);
  void raise(Problem problem) { problems_.raise(std::move(problem)); }
  /// The door would stop at `step` for `problem`: the first such stop is the report's reason.
  void stop(const char* step, int code, const std::vector<std::string>& lines, Problem problem);
  /// Notes the first stop, the step and the door's lines, for a problem of kind `finding`.
  void stopped_at(const char* step, int code, const std::vector<std::string>& lines,
                  Finding finding);
  /// Each of the door's own options that it would refuse, misread or ignore. The first one it
  /// would refuse, when it has one.
  std::optional<Problem> option_findings();
  void settings_file_findings(int code, const std::vector<std::string>& lines);
  /// The lines of the sysop's lists that can never match, the area-code list's first line and
  /// what it makes of the door file's caller.
  void list_findings();
  /// `path` (a DOS path of the door's) as the host names it, with "/".
  std::string host_path_of(const Text& path) const;

  void start_up();
  // Set by run before any facts are made. While it is false, the serial line and the voice modem
  // are looked at but not opened.
  bool connect_ = false;
  void read_door();
  Fact settings_facts();
  Fact settings_file_facts();
  Fact host_facts();
  /// Where the door file was found: "TARVANCE_DOOR_FILE", one of Synchronet's places, or
  /// "current directory".
  std::string door_file_from() const;
  Fact command_facts(const std::string& command);
  Fact data_directory_facts();
  Fact line_facts();
  /// The caller's session socket, as the line would name it to its server.
  Fact session_facts();
  Fact code_path_facts();
  /// The voice modem that speaks codes, and the speech.
  Fact voice_facts(const VoiceSettings& voice);
  /// The lines of a file as the door's text layer reads them (how many; their texts when
  /// `keep` is given).
  int64_t read_lines(const Text& path, std::vector<Text>* keep);
  bool exists(const Text& path);
  /// Whether a file of that name is there at all, whether or not the door may open it.
  bool named(const Text& path) const;
  bool writable(const Text& path);
  Fact file_facts(const Text& name, const Text& path, const char* from, const char* holds,
                  bool written);
  /// What the file at `path` (`host` on the host) holds: its bytes, line ends and lines.
  void add_contents(const Text& path, const std::string& host, Fact& facts);
  Fact files_facts();
  Fact door_file_facts();
  Fact message_slot_facts();
  Fact visit_facts(const Text& phone, const char* from);
  // An empty data directory leaves the file names bare, so they are looked for in the current
  // directory; the report's "from" says which of the two applies.
  const char* data_dir_words() const {
    return v_.data_dir.empty() ? "current directory" : "RNFiles";
  }

  // The order of these three members matters: the PC is built on the clock and the visit on the
  // PC, and members are initialized in the order they are declared. Moving `clock_` below the
  // others would hand them an object that does not exist yet.
  SimClock clock_;
  Pc pc_;
  Visit v_;
  // Copied from the door's configuration, because the PC of the check gets none of these lines.
  // Index 0 is COM1.
  std::array<std::string, 4> com_lines_;
  std::string session_socket_;
  // The options as they were given, before the door cuts each to 10 characters, so that a problem
  // can show the whole of what was typed.
  std::vector<std::string> door_args_;
  // Filled by the PC's on_report and emptied at the start of each door_step, so it holds the lines
  // of one step at a time.
  std::vector<std::string> reported_;
  CheckProblems problems_;
  // Stays none until the first stop, and run takes that to mean that the door would start. Later
  // stops add problems but leave this fact alone.
  Fact stopped_;
  // True when the door's own reading ran to its end. Methods that use the caller's phone, port or
  // user number test it first, because a stopped reading can leave a record half filled.
  bool door_file_read_ = false;
  bool door_file_refused_ = false;  // its path was refused before the door would look
  // The record as the reading left it. Each traced visit starts from this copy, so what one trace
  // changes in `v_.door` does not reach the next one or the list findings.
  DoorRecord door_read_;
};

PcConfig check_pc_config(const PcConfig& door) {
  // Works on a copy: the constructor still takes the line names from `door` itself, which a change
  // in place would have emptied.
  PcConfig config = door;
  config.com_lines = {};  // nothing may open the door's lines
  config.catch_signals = false;
  return config;
}

// The simulated clock starts at the host's present local time, so times in the checked visit begin
// where a real one would.
InstallationCheck::InstallationCheck(const PcConfig& door, const Settings& built_in)
    : clock_(RealClock().local_time()),
      pc_(clock_, check_pc_config(door)),
      v_(pc_, built_in),
      com_lines_(door.com_lines),
      session_socket_(door.session_socket),
      door_args_(door.args) {
  // Has to come before any door step runs: from here on a step that would create or write a file
  // fails instead of changing the installation.
  pc_.files.refuse_changes();
  // The callback keeps a pointer to this object, so an InstallationCheck must stay where it was
  // built; a copy or a move would leave the reports going to the old one.
  pc_.on_report = [this](std::string_view line) { reported_.emplace_back(line); };
}

// Wraps `step` so that the end of the program comes back as a return value. Each call replaces
// both `lines` and `code`, so a caller must use them before its next step.
bool InstallationCheck::door_step(const std::function<void()>& step,
                                  std::vector<std::string>& lines, int& code) {
  reported_.clear();
  bool finished = false;
  code = run_program(pc_, [&] {
    // If the step ends the program, the line after it is not reached and `finished` stays false.
    // The exit code could not tell the two apart: read_door handles stops whose code is 0.
    step();
    finished = true;
  });
  lines = reported_;
  return finished;
}

void InstallationCheck::stop(const char* step, int code, const std::vector<std::string>& lines,
                             Problem problem) {
  // Goes first because the next line moves `problem` away, and its finding is needed here.
  stopped_at(step, code, lines, problem.finding);
  raise(std::move(problem));
}

void InstallationCheck::stopped_at(const char* step, int code,
                                   const std::vector<std::string>& lines, Finding finding) {
  // The door meets its first stop and gets no further, so the earliest one is its reason. The
  // check goes on past it, and a later stop is still raised as a problem by stop().
  if (!stopped_.is_none()) return;
  stopped_ = Fact::object()
                 .add("step", step)
                 .add("id", std::string(problem_kind(finding).id))
                 .add("exit_code", code)
                 .add("says", text_list(lines));
}

// Falls back to the DOS path when the file services give no host path, so a problem always has
// some name to show.
std::string InstallationCheck::host_path_of(const Text& path) const {
  std::string host;
  uint16_t error;
  if (pc_.files.host_path(path.view(), host, error)) return host;
  std::string shown = text_utf8(path);
  // Only a path that begins as a host path is turned round: "/bbs\node1" becomes "/bbs/node1",
  // while "C:\RN" keeps its backslash.
  if (shown.starts_with('/')) std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

// Finds out why read_settings_file stopped. An empty path means that no file could be read;
// otherwise the file was read and its lines are at fault, and they are parsed again to get each
// fault with its line number.
void InstallationCheck::settings_file_findings(int code, const std::vector<std::string>& lines) {
  const Text& path = v_.settings_file.path;
  if (path.empty()) {
    std::vector<Text> faults;
    load_settings_file(v_, faults);  // the one fault: the file cannot be read
    Text found;
    // Looks in the order of the door's two places, the data directory and then the system's file.
    // named() is used because a file that may not be opened still has to be found here.
    for (const Text& p : {v_.data_dir + kSettingsFileName, v_.settings.system_settings_file}) {
      if (found.empty() && !p.empty() && named(p)) found = p;
    }
    stop("settings file", code, lines,
         Problem(Finding::kSettingsFileUnreadable,
                 {{"file", host_path_of(found)},
                  {"error", faults.empty() ? "" : text_utf8(faults.front())}})
             .at(host_path_of(found)));
    return;
  }
  std::vector<Text> file_lines;
  read_lines(path, &file_lines);
  std::vector<SettingsEntry> entries;
  std::vector<SettingsProblem> found = parse_settings_lines(file_lines, entries);
  // When the second parse finds no fault, the door's own first line stands in with line number 0,
  // so a stop at this step is still reported with a reason.
  if (found.empty()) found.push_back({0, Text(lines.empty() ? "" : lines.front())});
  const std::string file = host_path_of(path);
  for (const SettingsProblem& p : found) {
    const size_t i = static_cast<size_t>(p.line - 1);
    stop("settings file", code, lines,
         Problem(Finding::kSettingsFileLine,
                 {{"where", file + (p.line > 0 ? ", line " + std::to_string(p.line) : "")},
                  {"what", text_utf8(p.what)}})
             .at(file, p.line)
             .meant(p.line > 0 && i < file_lines.size() ? setting_meant(text_utf8(file_lines[i]))
                                                        : ""));
  }
}

// Goes through the arguments the way the door would, but does not stop at the first refusal: each
// finding is raised here, and the first refused option is returned so that start_up can tie the
// door's stop to it without raising it again.
std::optional<Problem> InstallationCheck::option_findings() {
  std::optional<Problem> refused;
  const std::vector<std::string>& args = door_args_;
  for (size_t i = 0; i < args.size(); ++i) {
    // "SL=1234567890" becomes "SL=1234567" here, and the findings below judge that shortened form
    // because the door does too. `shown` keeps the full argument for the report.
    const Text parameter = copy_text(Text(args[i]), 1, 10);  // as the door cuts it
    const std::string shown = quoted(Text(args[i]));
    auto refuse = [&](std::string why) {
      // The guess also gets the arguments that follow, so it can take into account an option that
      // was split by spaces.
      Problem p =
          Problem(Finding::kCommandLineParameter, {{"parameter", shown}, {"why", std::move(why)}})
              .about("command line")
              .meant(option_meant(args[i], {args.begin() + static_cast<long>(i) + 1, args.end()}));
      // Copied before the move on the next line, and just for the first refusal, since that is
      // where the door would stop.
      if (!refused) refused = p;
      raise(std::move(p));
    };
    // The length is tested first, so at(3) is not asked of a shorter parameter such as "SL".
    if (parameter.length() < 3 || parameter.at(3) != '=') {
      refuse("is not two letters, \"=\" and a value");
      continue;
    }
    Text upper = parameter;
    upper_case(upper);
    const char first = static_cast<char>(upper.at(1)), second = static_cast<char>(upper.at(2));
    // At most seven characters, since the parameter was cut to ten and the value starts at the
    // fourth.
    const Text value = copy_text(parameter, 4, 10);
    const std::string key = std::string(1, first) + second;
    auto number = [&](const char* meant_key, const char* example) {
      uint16_t conversion_error;
      const int32_t n = text_to_number(value, conversion_error);
      // The range can be tested before the conversion error because a failed conversion gives 0,
      // which is within it. "SL=40000" is refused here; "SL=abc" goes on to the next case, as a
      // warning about the value and not a refusal.
      if (n < -32768 || n > 32767) {
        refuse("holds a number outside -32768 to 32767");
      } else if (conversion_error != 0) {
        raise(Problem(Finding::kOptionNotANumber,
                      {{"parameter", shown}, {"key", meant_key}, {"example", example}})
                  .about("command line"));
      } else if (key != meant_key) {
        // For S and V the first letter alone chooses the option, so "SX=20" is reported as read as
        // SL=20. MA and MT cannot get here, since their second letter was tested before the call.
        raise(Problem(Finding::kOptionReadAsAnother,
                      {{"parameter", shown},
                       {"read_as", std::string(meant_key) + "=" + text_utf8(value)},
                       {"letter", std::string(1, first)}})
                  .about("command line"));
      }
    };
    // Follows the door's choice by first letter, in capitals, so "sl=20" and "SL=20" are treated
    // alike.
    switch (first) {
      case 'S': number("SL", "SL=20"); break;
      case 'V': number("VT", "VT=45"); break;
      case 'L':
        if (second != 'D') {
          raise(Problem(Finding::kOptionIgnored,
                        {{"parameter", shown}, {"letter", "L"}, {"keys", "LD"}})
                    .about("command line")
                    .meant("LD=" + text_utf8(value)));
        } else if (Text v = value; !v.empty()) {
          // Only the first letter counts, so "LD=yes" raises nothing, and neither does an empty
          // value.
          upper_case(v);
          if (v.at(1) != 'Y' && v.at(1) != 'N') {
            const std::string u = v.str();
            // These words plainly mean yes, so "LD=TRUE" gets the guess "LD=Y"; any other word
            // gets the problem without a guess.
            const bool on = u == "ON" || u == "TRUE" || u == "1" || u == "ALL";
            raise(Problem(Finding::kLongDistanceNotYesOrNo, {{"parameter", shown}})
                      .about("command line")
                      .meant(on ? "LD=Y" : ""));
          }
        }
        break;
      case 'M':
        if (second == 'A') {
          number("MA", "MA=15");
        } else if (second == 'T') {
          number("MT", "MT=20");
        } else {
          raise(Problem(Finding::kOptionIgnored,
                        {{"parameter", shown}, {"letter", "M"}, {"keys", "MA and MT"}})
                    .about("command line"));
        }
        break;
      case 'D':
      case 'H': break;  // taken, and changing nothing
      default: refuse("starts with a letter that no option of the door's starts with");
    }
  }
  return refused;
}

// Takes the visit's first steps in the door's order and goes on after a stop, so one check can
// show several independent faults. What a stopped step had already set stays in `v_` for the steps
// after it.
void InstallationCheck::start_up() {
  using enum Finding;
  std::vector<std::string> lines;
  int code;
  // Must come first: the settings file, the temporary log and the message file are all named from
  // the data directory.
  find_data_dir(v_);
  if (!door_step([&] { read_settings_file(v_); }, lines, code)) {
    settings_file_findings(code, lines);
  }
  // Run before the door reads its command line, because a stop there is explained by the first
  // option refused here.
  std::optional<Problem> refused = option_findings();
  if (!door_step([&] { read_command_line(v_); }, lines, code)) {
    // The door's own words tell its two refusals apart; the settings are half read.
    if (std::find(lines.begin(), lines.end(), "Command Line Parameter error") == lines.end()) {
      // Any stop without that line is the other refusal: limited access without its minutes.
      stop("command line", code, lines, Problem(kLimitedWithoutMinutes));
    } else if (refused) {
      // stop() would raise the same problem a second time, so just the step, the code and the
      // door's lines are noted.
      stopped_at("command line", code, lines, refused->finding);  // raised already
    } else {
      // The door refused an option although none of the given arguments was refused, which leaves
      // the options that tarvance.conf supplies.
      stop("command line", code, lines,
           Problem(kCommandLineParameter,
                   {{"parameter", "an option of tarvance.conf's"}, {"why", "is refused"}}));
    }
  }
  if (!door_step([&] { read_host_setting(v_); }, lines, code)) {
    HostSetting setting;
    Text why;
    // Looks the host up again to tell the refusals apart. When this succeeds the host itself was
    // fine, so what the step refused was the level; otherwise the reason's text and
    // `door_file_named` separate the other three.
    if (find_host_setting(pc_.dos, setting, why)) {
      stop("host setting", code, lines, Problem(kLevelTooHighForSynchronet));
    } else if (why.view().starts_with("SBBSNNUM")) {
      stop("host setting", code, lines, Problem(kNodeNumber));
    } else if (setting.door_file_named) {
      // Makes read_door return at once, so a door file that would not be looked for is not
      // reported a second time as missing or unreadable.
      door_file_refused_ = true;  // the door would not look for it
      stop("host setting", code, lines, Problem(kDoorFilePathTooLong));
    } else {
      stop("host setting", code, lines, Problem(kUnknownHost));
    }
  }
  if (v_.settings.logging_enabled) {
    uint16_t error;
    // A question to the host and not an attempt: opening the log would fail in the check even on a
    // healthy installation, since the PC refuses changes.
    if (!pc_.files.may_write((v_.data_dir + kTempLog).view(), error)) {
      // The result is not needed, because the answer is known by now; the step runs for the lines
      // and the exit code that the report quotes.
      door_step([&] { open_temp_log(v_); }, lines, code);
      const std::string file = host_path_of(v_.data_dir + kTempLog);
      stop("temporary log", code, lines, Problem(kLogNotCreatable, {{"file", file}}).at(file));
    }
  }
  if (!door_step([&] { read_message_slots(v_); }, lines, code)) {
    const std::string file = host_path_of(v_.data_dir + kMessagesFile);
    // A name that exists but could not be read points to rights or contents, an absent one to the
    // directory, and each has its own fix.
    stop("message slots", code, lines,
         Problem(named(v_.data_dir + kMessagesFile) ? kMessagesUnreadable : kMessagesMissing,
                 {{"file", file}})
             .at(file));
  }
}

// Reads the door file as the door does and, when that stops, picks the problem from the exit code
// and from what is on the disk. The branches go from the narrowest cause to the widest, so
// kDoorFileUnreadable is what remains.
void InstallationCheck::read_door() {
  using enum Finding;
  if (door_file_refused_) return;
  std::vector<std::string> lines;
  int code;
  door_file_read_ = door_step([&] { read_door_file(v_); }, lines, code);
  // Copied even after a failed reading; that is why users of the record test `door_file_read_`
  // first.
  door_read_ = v_.door;
  if (door_file_read_) return;
  const std::vector<DoorFilePlace>& places = v_.host.door_file_places;
  // True for an empty list as well, so the branch that uses it also asks that there are places at
  // all.
  const bool none_taken =
      std::all_of(places.begin(), places.end(), [](auto& p) { return !p.passed_over.empty(); });
  const std::string file = host_path_of(v_.host.door_file);
  if (code == 0 && !places.empty() && none_taken) {
    // Joins every place with the reason it was passed over, separated by "; ", so the sysop sees
    // why none of them served.
    std::string where;
    for (const DoorFilePlace& place : places) {
      where += (where.empty() ? "" : "; ") + std::string(place.where) + ": " +
               host_path_of(place.path) + " " + place.passed_over;
    }
    stop("door file", code, lines, Problem(kNoSynchronetDropFile, {{"places", where}}));
  } else if (code == 0 && !named(v_.host.door_file)) {
    stop("door file", code, lines, Problem(kDoorFileMissing, {{"file", file}}));
  } else if (code == kInvalidNumericFormat) {
    // The door stops at the first line that is not a number. The file is read again here so that
    // each refused line gets its own problem at once, while stopped_at keeps just the first.
    std::vector<Text> door_lines;
    read_lines(v_.host.door_file, &door_lines);
    for (int line : refused_door_lines(door_lines)) {
      const size_t i = static_cast<size_t>(line - 1);
      const NumberLine* n = number_line(line);
      stop("door file", code, lines,
           Problem(kDoorFileNotANumber,
                   {{"line", std::to_string(line)},
                    {"field", n->field},
                    {"text", quoted(i < door_lines.size() ? door_lines[i] : Text())},
                    {"min", std::to_string(n->min)},
                    {"max", std::to_string(n->max)}})
               .at(file, line)
               .about("door file"));
    }
  } else {
    stop("door file", code, lines, Problem(kDoorFileUnreadable, {{"file", file}}).at(file));
  }
}

// Shows the settings after start_up, with the settings file and the command line already applied.
// `command_line` holds the raw options, so a value that differs from them came from elsewhere or
// was refused or cut.
Fact InstallationCheck::settings_facts() {
  const Settings& s = v_.settings;
  return Fact::object()
      .add("command_line", text_list(door_args_))
      .add("SL", s.grant_level)
      .add("VT", s.grant_minutes)
      .add("LD", s.allow_long_distance)
      .add("MA", s.limited_level)
      .add("MT", s.limited_minutes)
      .add("limited_access", limited_access_configured(s))
      .add("built_in", Fact::object()
                           .add("logging", s.logging_enabled)
                           .add("skip_duplicate_check", s.skip_duplicate_check)
                           .add("dry_run", s.dry_run)
                           .add("hang_up_after_upgrade", s.hang_up_after_upgrade));
}

// Checks in the order of precedence: an explicit name first, then the first place that was not
// passed over, and the current directory when neither applies.
std::string InstallationCheck::door_file_from() const {
  if (v_.host.door_file_named) return "TARVANCE_DOOR_FILE";
  for (const DoorFilePlace& place : v_.host.door_file_places) {
    if (place.passed_over.empty()) return place.where;
  }
  return "current directory";
}

Fact InstallationCheck::settings_file_facts() {
  const SettingsFile& file = v_.settings_file;
  Fact looked = Fact::list();
  // The two places are listed in the order they are tried, and the system's one is left out when
  // the settings name none.
  for (const Text& path : {v_.data_dir + kSettingsFileName, v_.settings.system_settings_file}) {
    if (!path.empty()) looked.push(Fact::host_text(host_path_of(path)));
  }
  Fact facts =
      Fact::object()
          .add("looked_for", looked)
          .add("read", file.path.empty() ? Fact() : Fact::host_text(host_path_of(file.path)));
  Fact entries = Fact::list();
  for (const SettingsEntry& e : file.entries) {
    // Node 0 marks an entry that holds for the whole BBS, so it is written in words instead of as
    // a number.
    entries.push(Fact::object()
                     .add("line", e.line)
                     .add("node", e.node > 0 ? Fact(e.node) : Fact("every node"))
                     .add("key", std::string(e.key))
                     .add("value", Fact::text(e.value))
                     .add("means", std::string(key_meaning(e.key))));
  }
  return facts.add("settings", entries);
}

// The limit and the "%f" are reported for any host, but raised as problems only when the host is
// Synchronet, since it is Synchronet that shortens the command and replaces the specifier.
Fact InstallationCheck::command_facts(const std::string& command) {
  Fact facts = Fact::object()
                   .add("command", Fact::host_text(command))
                   .add("length", static_cast<int64_t>(command.size()))
                   .add("synchronet_keeps", static_cast<int64_t>(kSynchronetCommandLimit))
                   .add("fits", command.size() <= kSynchronetCommandLimit);
  if (command.size() > kSynchronetCommandLimit) {
    // What is left of the command after the cut, shown so that the sysop can see which option was
    // lost. A command of exactly the limit's length fits and does not get here.
    const std::string kept = command.substr(0, kSynchronetCommandLimit);
    facts.add("synchronet_runs", Fact::host_text(kept));
    if (v_.host.host == BbsHost::kSynchronet) {
      raise(Problem(Finding::kCommandTooLong,
                    {{"length", std::to_string(command.size())}, {"kept", "\"" + kept + "\""}}));
    }
  }
  const bool uses_f =
      command.find("%f") != std::string::npos || command.find("%F") != std::string::npos;
  facts.add("uses_%f", uses_f);
  if (uses_f && v_.host.host == BbsHost::kSynchronet) {
    raise(Problem(Finding::kCommandUsesPercentF));
  }
  return facts;
}

// Puts the raw TARVANCE_HOST beside the host the door settled on, so that a default and a named
// host can be told apart.
Fact InstallationCheck::host_facts() {
  std::optional<Text> named = pc_.dos.get_env("TARVANCE_HOST");
  const HostSetting& h = v_.host;
  Fact host = Fact::object()
                  .add("TARVANCE_HOST", named ? Fact::text(*named) : Fact())
                  .add("host", host_name(h.host))
                  .add("found_by", found_by_words(h.found_by))
                  .add("node", h.node > 0 ? Fact(h.node) : Fact())
                  .add("door_file", Fact::text(h.door_file))
                  .add("door_file_from", door_file_from());
  if (!h.door_file_places.empty()) {
    Fact places = Fact::list();
    for (const DoorFilePlace& place : h.door_file_places) {
      // `passed_over` holds the reason a place was rejected, so an empty one means that it was
      // taken; the report gives both forms.
      places.push(Fact::object()
                      .add("place", place.where)
                      .add("path", Fact::text(place.path))
                      .add("taken", place.passed_over.empty())
                      .add("passed_over", place.passed_over.empty() ? Fact() : place.passed_over));
    }
    host.add("door_file_looked_for", places);
  }
  if (v_.host.host == BbsHost::kSynchronet) {
    host.add("new_level", "in MODUSER.DAT beside the door file")
        .add("time",
             "Synchronet gives each level its own time: VT and MT do not reach it, and "
             "the caller gets the new level's time as SCFG sets it");
  } else {
    host.add("new_level", "in the door file, which the BBS reads back");
  }
  return host;
}

Fact InstallationCheck::data_directory_facts() {
  std::optional<Text> rnfiles = pc_.dos.get_env("RNFILES");
  Fact facts = Fact::object()
                   .add("RNFiles", rnfiles ? Fact::text(*rnfiles) : Fact())
                   .add("data_dir", Fact::text(v_.data_dir));
  std::vector<std::string> too_long;
  for (const Text& name : {kMessagesFile, kBadNumberList, kVerifiedList, kAreaCodeList,
                           kExchangeList, kTempLog, kMainLog, kSettingsFileName}) {
    // Only assigns the name, as the door would, and opens nothing. The text layer fills
    // `long_path` when the path is more than it can pass on.
    TextFile f;
    text_assign(v_, f, v_.data_dir + name);
    if (!f.long_path.empty()) too_long.push_back(name.str());
  }
  // Measured on the variable itself and not on v_.data_dir, because the door has already shortened
  // that and the excess would not show.
  const int length = rnfiles ? rnfiles->length() : 0;
  // Either fault is enough. A directory within its own limit can still be too long with a file
  // name: 55 characters and a name of 10 make at least 65, above the 64 of a DOS path.
  if (length > kMaxDataDir || !too_long.empty()) {
    std::string what = "RNFiles is " + std::to_string(length) + " characters long";
    if (length > kMaxDataDir) what += "; the door keeps its first 60";
    if (!too_long.empty()) {
      what +=
          "; with a file name it makes paths of more than 64 characters, which DOS refuses "
          "(for ";
      for (size_t i = 0; i < too_long.size(); ++i) what += (i > 0 ? ", " : "") + too_long[i];
      what += ")";
    }
    raise(Problem(Finding::kDataDirTooLong, {{"what", what}}));
  }
  return facts;
}

// Follows the caller's port from the door file to a line name, then to a look at that line and,
// with --connect, to a trial of it. Runs before the visits are traced, because it reads the port
// from `v_.door`.
Fact InstallationCheck::line_facts() {
  using enum Finding;
  if (!door_file_read_) return Fact::object().add("port", Fact());
  const int port = v_.door.com_port;
  Fact facts = Fact::object().add("port", port);
  // Returns before `com_lines_` is indexed with port - 1, so the four-entry array is not read
  // outside its range.
  if (port < 1 || port > 4) {
    raise(Problem(kComPortInvalid, {{"port", std::to_string(port)}})
              .at(host_path_of(v_.host.door_file), 6)
              .about("door file"));
    return facts;
  }
  const std::string variable = com_variable(port);
  const std::string com = "COM" + std::to_string(port);
  // The door's own rule: TARVANCE_COMn when it names a line, else the settings file's line.
  std::string name = com_lines_[static_cast<size_t>(port - 1)];
  std::string from = name.empty() ? "" : variable;
  std::string file;
  int file_line = 0;
  // The settings file is used only when the variable is empty. `file` and `file_line` stay empty
  // and 0 for a line from the environment, so its problems point at no file.
  if (const SettingsEntry* e = com_line_setting(v_, port); name.empty() && e != nullptr) {
    name = e->value.str();
    file = host_path_of(v_.settings_file.path);
    file_line = e->line;
    from = file + ", line " + std::to_string(e->line) +
           (e->node > 0 ? " (node " + std::to_string(e->node) + ")" : " (every node)");
  }
  LineProbe probe = probe_serial_line(name);
  facts.add("variable", variable)
      .add("set", pc_.dos.get_env(variable).has_value())
      .add("from", from.empty() ? Fact() : Fact::host_text(from))
      .add("line", Fact::host_text(name))
      .add("kind", line_kind_words(probe.kind))
      .add("usable", probe.usable)
      .add("found", Fact::host_text(probe.found));
  const std::string for_node = v_.host.node > 0 ? " (\"node " + std::to_string(v_.host.node) +
                                                      ": " + com + " = ...\" for this node alone)"
                                                : "";
  // One set of values serves every problem below, and each kind's text takes the names it needs.
  // "unset", "in_file" and "said" are added only in the branches where they have a meaning.
  ProblemValues values = {{"port", std::to_string(port)},
                          {"com", com},
                          {"variable", variable},
                          {"for_node", for_node},
                          {"setting", from == variable ? variable : com + " (" + from + ")"},
                          {"name", "\"" + name + "\""},
                          {"found", probe.found}};
  if (probe.kind == LineKind::kNone) {
    values.push_back({"unset", pc_.dos.get_env(variable) ? "empty" : "not set"});
    values.push_back({"in_file", from.empty() ? (v_.settings_file.path.empty()
                                                     ? "and no settings file names one"
                                                     : "and the settings file names none")
                                              : "and " + from + " names none"});
    raise(Problem(kComPortNoLine, values).about(com));
    facts.add("tried", Fact());
  } else if (!probe.usable) {
    // Narrowed step by step from the general kind. The later tests look for phrases in the probe's
    // own words, so a change to those words in the line probe would silently turn these findings
    // back into kLineUnusable.
    Finding finding = kLineUnusable;
    if (probe.kind == LineKind::kDevice && probe.terminal_driver &&
        probe.terminal_driver->empty()) {
      // Needs a driver that was looked up and came back empty; when the optional has no value
      // nothing is known, and the other tests decide.
      finding = kLineNotATerminal;
    } else if (probe.found.find("may not") != std::string::npos) {
      finding = kLineNoAccess;
    } else if (probe.found.find("No such file") != std::string::npos ||
               probe.found.find("does not resolve") != std::string::npos) {
      finding = kLineNotFound;
    }
    raise(Problem(finding, values).at(file, file_line).about(com).meant(line_meant(name)));
    facts.add("tried", Fact());
  } else if (!connect_) {
    facts.add("tried", "not tried: --check --connect opens the line or connects to it");
  } else {
    const LineTrial trial = try_serial_line(name);
    facts.add("tried", Fact::object().add("works", trial.works).add("said", trial.said));
    if (!trial.works) {
      values.push_back({"said", trial.said});
      // The same failure means different things: a device that does not work is taken for no
      // terminal, while a network line has nobody answering at its address.
      raise(Problem(probe.kind == LineKind::kDevice ? kLineNotATerminal : kLineNotListening, values)
                .at(file, file_line)
                .about(com));
    }
  }
  facts.add("session", session_facts());
  return facts;
}

// No session socket is a normal case and raises nothing. A value that is set but gives no peer is
// a problem, with the reader's error as its words.
Fact InstallationCheck::session_facts() {
  Fact facts = Fact::object().add(
      kSessionSocketVariable, session_socket_.empty() ? Fact() : Fact::host_text(session_socket_));
  if (session_socket_.empty()) return facts;
  SessionSocket s = read_session_socket(session_socket_);
  facts.add("socket", s.socket);
  if (!s.session.empty()) return facts.add("peer", s.session);
  raise(Problem(Finding::kSessionSocket, {{"error", s.error}}));
  return facts.add("error", s.error);
}

// The way a caller without a modem line would get a code, what it reaches, the limits and the
// counts as they stand; nothing is sent, opened or written.
Fact InstallationCheck::code_path_facts() {
  const CodeSettings c = read_code_settings(v_);
  Fact facts = Fact::object().add("SmsVia", c.any_way() ? Fact(sms_via_words(c)) : Fact());
  // Without any way to send a code the settings below mean nothing, so the report ends with SmsVia
  // as none.
  if (!c.any_way()) return facts;
  facts.add("voice", c.voice.line.empty() ? Fact() : voice_facts(c.voice));
  auto writable = [](const std::string& dir) {
    struct stat st {};
    // It must be a directory that the user running the check can write to. stat follows a symbolic
    // link, so a link to such a directory passes.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
  };
  switch (c.sms_via) {
    case SmsVia::kGsm:
      facts.add("SmsLine", c.sms_line.empty() ? Fact() : Fact::host_text(c.sms_line))
          .add("SmsMode", c.sms_mode == SmsMode::kText  ? "text"
                          : c.sms_mode == SmsMode::kPdu ? "pdu"
                                                        : "auto")
          .add("lock_directory", Fact::host_text(c.lock_directory))
          .add("lock_directory_writable", writable(c.lock_directory));
      break;
    case SmsVia::kSpool:
      facts.add("SmsSpool", Fact::host_text(c.sms_spool))
          .add("spool_writable", writable(c.sms_spool))
          .add("SmsSpoolWork", Fact::host_text(c.spool_work_directory()))
          .add("work_directory_writable", writable(c.spool_work_directory()));
      break;
    case SmsVia::kCommand: {
      std::vector<std::string> argv;
      bool text_in_arguments = false;
      std::string error;
      // The two marks are passed as the number and the text themselves, so the command is split as
      // for a real message but holds nothing of a caller's, and it is not run.
      if (sms_command_argv(c.sms_command, "%n", "%t", argv, text_in_arguments, error)) {
        facts.add("program", Fact::host_text(argv[0]))
            .add("text_on", text_in_arguments ? "its arguments (visible in /proc while it runs)"
                                              : "its standard input");
      } else {
        facts.add("error", error);
      }
      break;
    }
    case SmsVia::kNone: break;
  }
  facts.add("CountryCode", c.country_code)
      .add("limits",
           Fact::object()
               .add("one_code_a_number_in_minutes", static_cast<int64_t>(kCodeSpacingS / 60))
               .add("CodesPerNumber", c.limits.per_number_day)
               .add("CodesPerUser", c.limits.per_user_day)
               .add("CodesPerDay", c.limits.per_bbs_day)
               .add("wrong_codes_allowed", kWrongCodesAllowed));
  // The counts file, as the door would read it now.
  std::string host;
  uint16_t error_code = 0;
  // When no host path can be made the events stay empty, and the counts come out as for a BBS that
  // has sent no codes.
  const bool found =
      v_.pc.files.host_path((v_.data_dir + kCodeCountsFileName).view(), host, error_code);
  std::vector<CodeEvent> events;
  std::string error;
  // A counts file that cannot be read ends the method with its error; counting on would show zeros
  // as if they were the true figures.
  if (found && !read_code_events(host, events, error)) {
    return facts.add("counts", Fact::object().add("error", error));
  }
  const int64_t now = v_.pc.clock.unix_time_s();
  // Has a value only when the door file was read and its phone can be put in international form
  // with this country code.
  const std::optional<std::string> number =
      door_file_read_ ? international_number(door_read_.caller_phone, c.country_code)
                      : std::nullopt;
  // An empty number and user -1 stand for no caller. The BBS's total is still counted, and the
  // caller's own figures are added below only when the door file was read.
  const CodeCounts counts =
      count_codes(events, number.value_or(""), door_file_read_ ? door_read_.line1 : -1, now);
  Fact today = Fact::object()
                   .add("file", found ? Fact::host_text(host) : Fact())
                   .add("sent_by_the_BBS", counts.sent_by_bbs);
  if (door_file_read_) {
    today.add("sent_to_the_callers_number", counts.sent_to_number)
        .add("sent_to_the_caller", counts.sent_to_user)
        .add("wrong_codes_of_the_caller", counts.wrong_entries)
        .add("the_caller_may_have_one",
             refusal_for(counts, c.limits, now) == CodeRefusal::kNone
                 ? Fact(true)
                 : Fact(refusal_words(refusal_for(counts, c.limits, now))));
  }
  return facts.add("counts", today);
}

// The voice modem's line as the host has it; with --connect, what the modem says of itself
// (AT, AT+FCLASS=8, AT+VSM=?, under its lock; it never dials); and a few words said by the
// speech, which opens nothing.
Fact InstallationCheck::voice_facts(const VoiceSettings& voice) {
  using enum Finding;
  Fact facts = Fact::object()
                   .add("VoiceLine", Fact::host_text(voice.line))
                   .add("VoiceLineSpeed", static_cast<int64_t>(voice.line_speed))
                   .add("VoiceName", Fact::host_text(voice.speech.voice))
                   .add("VoiceWordsPerMinute", voice.speech.words_per_minute);
  std::string audio, error;
  // Speaks a single digit into memory to prove that the voice and the format work. A failure is
  // raised but does not end the method, because the modem's line is a separate matter and is still
  // looked at.
  if (speak(voice.speech, "1", SampleFormat::kMulaw, audio, error)) {
    facts.add("speech", "works");
  } else {
    facts.add("speech", Fact::object().add("error", error));
    raise(Problem(kVoiceSpeechFails, {{"error", error}}).about("VoiceName"));
  }
  std::string file;
  int file_line = 0;
  // Finds the line of tarvance.conf that set VoiceLine for this node, so that the problems below
  // can point to it.
  if (const SettingsEntry* e = setting_for_node(v_.settings_file, "VoiceLine", v_.host.node)) {
    file = host_path_of(v_.settings_file.path);
    file_line = e->line;
  }
  const LineProbe probe = probe_serial_line(voice.line);
  facts.add("kind", line_kind_words(probe.kind))
      .add("usable", probe.usable)
      .add("found", Fact::host_text(probe.found));
  const std::string name = "\"" + voice.line + "\"";
  // Nothing can be asked of such a line, so the modem is given as none and --connect does not open
  // it.
  if (!probe.usable || probe.kind == LineKind::kUnknown) {
    raise(Problem(kVoiceLineUnusable, {{"name", name}, {"found", probe.found}})
              .at(file, file_line)
              .about("VoiceLine")
              .meant(line_meant(voice.line)));
    return facts.add("modem", Fact());
  }
  if (!connect_) {
    return facts.add(
        "modem", "not asked: --check --connect asks it (AT+FCLASS=8, AT+VSM=?; it never dials)");
  }
  // The check's own clock is simulated, but a real modem answers in real time, so the exchange
  // with it gets a real clock and an event loop of its own.
  RealClock clock;
  EventLoop loop(clock);
  const VoiceModemProbe asked = probe_voice_modem(loop, voice);
  Fact formats = Fact::list();
  // `door_makes` is none for a format that the modem offers and the door cannot produce, which
  // shows why "plays" may be none although formats are listed.
  for (const OfferedFormat& f : asked.formats) {
    formats.push(Fact::object()
                     .add("code", f.code)
                     .add("name", f.name)
                     .add("door_makes", f.format ? Fact(format_name(*f.format)) : Fact())
                     .add("at_8000", f.at_telephone_rate));
  }
  Fact steps = Fact::list();
  for (const std::string& step : asked.steps) steps.push(Fact(step));
  facts.add("modem", Fact::object()
                         .add("opened", asked.opened)
                         .add("answers", asked.answered)
                         .add("voice_class", asked.voice)
                         .add("formats", formats)
                         .add("plays", asked.chosen ? Fact(format_name(*asked.chosen)) : Fact())
                         .add("steps", steps));
  if (!asked.problem.empty()) {
    raise(Problem(kVoiceModemUnfit, {{"name", name}, {"problem", asked.problem}})
              .at(file, file_line)
              .about("VoiceLine"));
  }
  return facts;
}

// Uses the door's text layer, so lines are cut and ended as a visit would see them. A file that
// cannot be opened gives 0 and leaves `keep` alone, the same as an empty file; callers that must
// tell them apart use named() or exists().
int64_t InstallationCheck::read_lines(const Text& path, std::vector<Text>* keep) {
  TextFile f;
  int64_t count = 0;
  text_assign(v_, f, path);
  text_reset(v_, f, Io::kTested);
  // The reset is of the tested kind, which leaves an error to be collected here instead of ending
  // the program.
  if (io_result(v_) != 0) return 0;
  for (; !text_eof(v_, f); ++count) {
    Text line = text_read_line(v_, f, Text::kMaxLength);
    if (keep != nullptr) keep->push_back(line);
  }
  text_close(v_, f);
  return count;
}

// lstat does not follow a symbolic link, so even a link that leads nowhere counts as present. That
// lets a file that cannot be opened be told from one that is absent.
bool InstallationCheck::named(const Text& path) const {
  std::string host;
  uint16_t error;
  struct stat st {};
  return pc_.files.host_path(path.view(), host, error) && lstat(host.c_str(), &st) == 0;
}

// Opens the file as the door would, for reading and sharing with others, so one without read
// permission counts as not existing here, unlike in named(). The handle is closed again at once.
bool InstallationCheck::exists(const Text& path) {
  uint16_t handle, error;
  if (!pc_.files.open(path.view(), open_mode::kRead | open_mode::kDenyNone, handle, error)) {
    return false;
  }
  pc_.files.close(handle, error);
  return true;
}

bool InstallationCheck::writable(const Text& path) {
  uint16_t error;
  return pc_.files.may_write(path.view(), error);
}

// Describes one file for the "files" list. A path that gives no host name is reported as not
// found, with the DOS error; `written` adds whether the door could write it, for files that the
// door changes.
Fact InstallationCheck::file_facts(const Text& name, const Text& path, const char* from,
                                   const char* holds, bool written) {
  Fact facts = Fact::object()
                   .add("file", name.str())
                   .add("holds", holds)
                   .add("from", from)
                   .add("dos_path", Fact::text(path));
  std::string host;
  uint16_t error;
  if (!pc_.files.host_path(path.view(), host, error)) {
    facts.add("found", false).add("error", run_time_error_text(error).str());
  } else {
    facts.add("host_path", Fact::host_text(host));
    add_contents(path, host, facts);
  }
  if (written) facts.add("writable", writable(path));
  return facts;
}

void InstallationCheck::add_contents(const Text& path, const std::string& host, Fact& facts) {
  uint16_t handle, error;
  if (!pc_.files.open(path.view(), open_mode::kRead | open_mode::kDenyNone, handle, error)) {
    facts.add("found", false).add("error", run_time_error_text(error).str());
    return;
  }
  // The bytes as they lie: how the lines end, a byte-order mark, a Ctrl-Z.
  uint64_t bytes = 0, crlf = 0, lf = 0, cr = 0;
  bool bom = false, ctrl_z = false, after_cr = false;
  uint8_t buffer[4096];
  uint16_t done;
  // Reads the raw bytes in blocks, because the text layer hides just what is counted here. `bytes`
  // goes on to the end of the file, even past a Ctrl-Z.
  while (pc_.files.read(handle, buffer, sizeof buffer, done, error) && done > 0) {
    if (bytes == 0 && done >= 3) {
      bom = buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF;
    }
    // Line ends after a Ctrl-Z are not counted, since the text ends there for the door.
    for (uint16_t i = 0; i < done && !ctrl_z; ++i) {
      const uint8_t c = buffer[i];
      // `after_cr` lives outside both loops, so a CR that ends one block and the LF that starts
      // the next still count as one CR LF. "a", CR LF, "b", LF, "c", CR gives one of each kind.
      if (c == kLf && after_cr) ++crlf;
      if (c == kLf && !after_cr) ++lf;
      if (c != kLf && after_cr) ++cr;
      after_cr = c == kCr;
      ctrl_z = c == kCtrlZ;
    }
    bytes += done;
  }
  // A CR as the last byte has no following byte to settle it, so it is counted after the loop.
  if (after_cr) ++cr;
  pc_.files.close(handle, error);
  std::string ends;
  for (auto [count, words] : {std::pair{crlf, "CR LF"}, std::pair{lf, "LF"}, std::pair{cr, "CR"}}) {
    if (count > 0) ends += (ends.empty() ? "" : ", ") + std::to_string(count) + " " + words;
  }
  facts.add("found", true);
  // The name on the host can differ from the DOS one, in its case for instance, and `found_as` is
  // added only then.
  const std::string found_as = host.substr(host.find_last_of('/') + 1);
  if (found_as != last_name(path)) facts.add("found_as", Fact::host_text(found_as));
  facts.add("bytes", static_cast<int64_t>(bytes))
      .add("line_ends", ends.empty() ? "none" : ends)
      .add("byte_order_mark", bom)
      .add("ends_at_ctrl_z", ctrl_z)
      .add("lines", read_lines(path, nullptr));  // as the door's text layer reads them
}

Fact InstallationCheck::files_facts() {
  const Text& dir = v_.data_dir;
  Fact files = Fact::list();
  files.push(file_facts("SFDOORS.DAT", v_.host.door_file, door_file_from().c_str(),
                        "the caller's record", false));
  if (!v_.host.user_data_file.empty()) {
    files.push(file_facts("MODUSER.DAT", v_.host.user_data_file, "the door file's directory",
                          "the new level for Synchronet", true));
    // MODUSER.DAT is how Synchronet learns the new level, so not being able to write it is a
    // problem and not just a fact.
    if (!writable(v_.host.user_data_file)) {
      const std::string file = host_path_of(v_.host.user_data_file);
      raise(Problem(Finding::kUserDataNotWritable, {{"file", file}}).at(file));
    }
  }
  files.push(
      file_facts(kMessagesFile, dir + kMessagesFile, data_dir_words(), "message slots", false));
  files.push(file_facts(kBadNumberList, dir + kBadNumberList, data_dir_words(),
                        "numbers never called back", false));
  files.push(
      file_facts(kVerifiedList, dir + kVerifiedList, data_dir_words(), "verified numbers", true));
  if (!writable(dir + kVerifiedList)) {
    const std::string file = host_path_of(dir + kVerifiedList);
    raise(Problem(Finding::kVerifiedListNotWritable, {{"file", file}}).at(file));
  }
  files.push(file_facts(kAreaCodeList, dir + kAreaCodeList, data_dir_words(),
                        "the BBS's area code, then area codes called long distance", false));
  files.push(file_facts(kExchangeList, dir + kExchangeList, data_dir_words(),
                        "exchanges called with 1-", false));
  if (v_.settings.logging_enabled) {
    files.push(file_facts(kTempLog, dir + kTempLog, data_dir_words(), "this visit's log", true));
    files.push(file_facts(kMainLog, dir + kMainLog, data_dir_words(), "the activity log", true));
  }
  // The test for an empty path matters: when no file was read and no system file is set, the two
  // texts are equal, and the report would wrongly name the system's directory.
  const bool system_settings =
      v_.settings_file.path == v_.settings.system_settings_file && !v_.settings_file.path.empty();
  files.push(file_facts(
      kSettingsFileName, system_settings ? v_.settings_file.path : dir + kSettingsFileName,
      system_settings ? "the system's directory" : data_dir_words(), "the BBS's settings", false));
  return files;
}

// Describes the door file on two levels: its layout and refused lines, which need just its text,
// and then the record's fields, which need a reading that succeeded.
Fact InstallationCheck::door_file_facts() {
  std::vector<Text> door_lines;
  read_lines(v_.host.door_file, &door_lines);
  Fact facts = Fact::object();
  const bool synchronet = in_synchronet_layout(door_lines);
  facts.add("layout",
            synchronet ? "Synchronet's (32 lines)" : std::to_string(door_lines.size()) + " lines");
  const std::string file = host_path_of(v_.host.door_file);
  // Thirty-two lines in Synchronet's order are right when the host is Synchronet; for another host
  // they put values where the door looks for different ones.
  if (synchronet && v_.host.host != BbsHost::kSynchronet) {
    raise(Problem(Finding::kDoorFileSynchronetLayout).at(file));
  }
  // A missing or unreadable file would come out as one with no lines, and would get a layout
  // problem on top of the one read_door raised.
  if (named(v_.host.door_file) && exists(v_.host.door_file)) {
    const DoorFileLayout layout = door_file_layout(door_lines);
    const std::string count = std::to_string(layout.lines);
    switch (layout.kind) {
      case DoorFileLayout::Kind::kKnown: break;
      case DoorFileLayout::Kind::kOtherCount:
        raise(Problem(Finding::kDoorFileLineCount,
                      {{"lines", count},
                       {"rest", layout.lines < 33
                                    ? "lines " + std::to_string(layout.lines + 1) +
                                          " to 33, which the door does not use, are missing"
                                    : "lines 34 to " + count + " are kept as they are"}})
                  .at(file)
                  .about("door file"));
        break;
      case DoorFileLayout::Kind::kLinesMissing:
        raise(Problem(Finding::kDoorFileLinesMissing, {{"lines", count},
                                                       {"next", std::to_string(layout.lines + 1)},
                                                       {"fields", layout.fields}})
                  .at(file, layout.lines + 1)
                  .about("door file"));
        break;
      case DoorFileLayout::Kind::kShifted: {
        const int n = std::abs(layout.shift);
        const std::string between = layout.after_line > 0
                                        ? "between line " + std::to_string(layout.after_line) +
                                              " and line " + std::to_string(layout.before_line)
                                        : "before line " + std::to_string(layout.before_line);
        const std::string shift =
            (n == 1 ? std::string("a line") : std::to_string(n) + " lines") +
            (layout.shift < 0 ? (n == 1 ? " is missing " : " are missing ")
                              : (n == 1 ? " too many stands " : " too many stand ")) +
            between;
        raise(Problem(Finding::kDoorFileShifted, {{"lines", count},
                                                  {"shift", shift},
                                                  {"evidence", layout.evidence},
                                                  {"fields", layout.fields}})
                  .at(file, layout.after_line + 1)
                  .about("door file"));
        break;
      }
    }
  }
  Fact refused = Fact::list();
  for (int line : refused_door_lines(door_lines)) {
    size_t i = static_cast<size_t>(line - 1);
    refused.push(Fact::object()
                     .add("line", line)
                     .add("holds", door_line_field(line))
                     .add("text", Fact::text(i < door_lines.size() ? door_lines[i] : Text())));
  }
  facts.add("refused_lines", refused);
  // The refused lines above are still given when the reading stopped, but the fields below would
  // come from a half-filled record.
  if (!door_file_read_) return facts;
  const DoorRecord& d = door_read_;
  // For the password just its length goes into the report, which is enough to see that the line is
  // filled. The logon mark is given both as a time and in seconds, since the time form cuts large
  // values.
  return facts.add("caller_name", Fact::text(d.caller_name))
      .add("password", std::to_string(d.caller_password.length()) + " characters (not shown)")
      .add("com_port", d.com_port)
      .add("security_level", d.current_level)
      .add("daily_minutes", d.daily_minutes)
      .add("logon_mark", time_of_day(d.mark_seconds))
      .add("logon_mark_seconds", d.mark_seconds)
      .add("port_speed", d.baud_rate)
      .add("phone", Fact::text(d.caller_phone))
      .add("area_code", d.area_code)
      .add("exchange", Fact::text(d.exchange));
}

Fact InstallationCheck::message_slot_facts() {
  Fact slots = Fact::list();
  const std::array<SlotUse, kSlots> uses = slot_uses();
  // Looked up once, as it opens the file, and passed to every row although slot 2 alone depends on
  // it.
  const bool bad_list_found = exists(v_.data_dir + kBadNumberList);
  for (int n = 1; n <= kSlots; ++n) {
    const SlotUse& use = uses[static_cast<size_t>(n - 1)];
    const Text& text = v_.message_slot(n);
    const bool said = use.said(v_.settings, bad_list_found);
    slots.push(Fact::object()
                   .add("slot", n)
                   .add("text", Fact::text(text))
                   .add("empty", text.empty())
                   .add("said", use.where)
                   .add("said_with_these_settings", said));
    // An empty slot that these settings never say does no harm and stays a fact.
    if (said && text.empty()) {
      raise(
          Problem(Finding::kMessageSlotEmpty, {{"slot", std::to_string(n)}, {"where", use.where}}));
    }
  }
  return slots;
}

// Traces one visit for `phone` on the shared visit `v_`. The first lines put back everything that
// an earlier trace may have changed, so the order of the phones does not affect the results.
Fact InstallationCheck::visit_facts(const Text& phone, const char* from) {
  v_.door = door_read_;
  // Cut to 20 characters before anything is derived, so the area code, the exchange and the report
  // all come from the same text.
  v_.door.caller_phone = copy_text(phone, 1, 20);
  derive_caller_number(v_.door);
  // Without a new state, what one phone's trace had decided would be carried into the next.
  v_.state = VisitState{};
  const bool well_formed = written_as_area_exchange_number(v_.door.caller_phone);
  Fact path = Fact::object()
                  .add("phone", Fact::text(v_.door.caller_phone))
                  .add("from", from)
                  .add("written_as_AAA-EEE-NNNN", well_formed)
                  .add("area_code", v_.door.area_code)
                  .add("exchange", Fact::text(v_.door.exchange));
  if (!well_formed) {
    const bool door_file = from == std::string_view("door file");
    raise(Problem(door_file ? Finding::kDoorFilePhoneForm : Finding::kPhoneForm,
                  {{"phone", quoted(v_.door.caller_phone)},
                   {"area_code", std::to_string(v_.door.area_code)},
                   {"exchange", quoted(v_.door.exchange)}})
              .at(door_file ? host_path_of(v_.host.door_file) : "", door_file ? 31 : 0)
              .about(door_file ? "door file" : ""));
  }
  std::vector<std::string> lines;
  int code;
  // The trace adds to `path` as it goes, so after a stop the steps already reached are kept and
  // "then" is put behind them.
  if (!door_step([&] { trace_visit_path(v_, path); }, lines, code)) {
    path.add("then", Fact::object()
                         .add("outcome", "stops")
                         .add("exit_code", code)
                         .add("says", text_list(lines)));
  }
  return path;
}

void InstallationCheck::list_findings() {
  using enum Finding;
  const Text& dir = v_.data_dir;
  // A line that matches the door file's own caller matches a number as the BBS writes them,
  // whatever its form.
  const Text& phone = door_read_.caller_phone;
  const bool have_phone = door_file_read_ && !phone.empty();
  // What differs between the three lists: how a faulty line is found, and whether the line as read
  // would match the door file's caller after all.
  struct List {
    const Text& name;
    Finding finding;
    std::vector<ListLineFault> (*faults)(const std::vector<Text>&);
    std::function<bool(const ListLineFault&)> matches_caller;
  };
  const List lists[] = {
      {kBadNumberList, kBadListLine, bad_list_faults,
       [&](const ListLineFault& f) {
         // A line of RNBad.LST matches as the start of a number: "555-123" matches the caller
         // "555-123-4567". A reading longer than the phone cannot match.
         return have_phone && Text(f.read).length() <= phone.length() &&
                copy_text(phone, 1, static_cast<uint8_t>(f.read.size())) == Text(f.read);
       }},
      {kAreaCodeList, kAreaCodeListLine, area_code_list_faults,
       [&](const ListLineFault& f) {
         return have_phone && Text(f.read) == number_to_text(door_read_.area_code);
       }},
      {kExchangeList, kExchangeListLine, exchange_list_faults,
       [&](const ListLineFault& f) {
         // Changes a copy, since door_read_ has to stay as it was read for the visits traced
         // later.
         Text exchange = door_read_.exchange;
         upper_case(exchange);
         return have_phone && Text(f.read) == exchange;
       }},
  };
  for (const List& list : lists) {
    std::vector<Text> lines;
    read_lines(dir + list.name, &lines);
    const std::string file = host_path_of(dir + list.name);
    for (const ListLineFault& f : list.faults(lines)) {
      // Skips a line that looks wrong but matches a real caller, since that proves it can match.
      if (list.matches_caller(f)) continue;
      raise(Problem(list.finding, {{"line", std::to_string(f.line)},
                                   {"text", quoted(f.text)},
                                   {"read", quoted(Text(f.read))},
                                   {"why", f.why}})
                .at(file, f.line)
                .about(list.name.str())
                .meant(f.meant));
    }
    // Compares addresses, which works because List keeps references to the names and not copies.
    // The rest of the loop concerns just the first line of the area-code list, which holds the
    // BBS's own code.
    if (&list.name != &kAreaCodeList || lines.empty()) continue;
    const AreaCodeFirstLine first = area_code_first_line(lines.front());
    if (first.kind == AreaCodeFirstLine::Kind::kNotThreeDigits) {
      raise(Problem(kAreaCodeFirstLineNotThreeDigits, {{"text", quoted(lines.front())},
                                                       {"read", "\"" + first.read + "\""},
                                                       {"code", std::to_string(first.code)}})
                .at(file, 1)
                .about(list.name.str())
                .meant(first.meant));
    }
    // A first line that gave a number can be compared, even when it is not three digits long. One
    // that gave none is raised by run as kAreaCodeFirstLineNotANumber.
    const bool compared = first.kind == AreaCodeFirstLine::Kind::kFine ||
                          first.kind == AreaCodeFirstLine::Kind::kNotThreeDigits;
    // A phone in another form has its own problem, which says what area code the door takes.
    if (compared && door_file_read_ && written_as_area_exchange_number(phone) &&
        static_cast<int16_t>(first.code) != door_read_.area_code) {
      const Settings& st = v_.settings;
      std::string then;
      // Tells what becomes of this caller, which depends on the settings: with LD off, limited
      // access or a return to the BBS; with LD on, a callback only if a later line of the list
      // allows it.
      if (!st.allow_long_distance) {
        then = limited_access_configured(st)
                   ? "with LD off it gets limited access, not a callback"
                   : "with LD off it is sent back to the BBS without a callback";
      } else {
        then = "the door calls it back only when a later line of RNAreaCd.LST lists " +
               std::to_string(door_read_.area_code) + " or ALL";
      }
      raise(
          Problem(kDoorFileCallerLongDistance, {{"phone", quoted(phone)},
                                                {"area_code", std::to_string(door_read_.area_code)},
                                                {"code", std::to_string(first.code)},
                                                {"then", then}})
              .at(file, 1)
              .about(list.name.str()));
    }
  }
}

CheckResult InstallationCheck::run(const std::vector<std::string>& phones,
                                   const std::optional<std::string>& command, bool connect) {
  using enum Finding;
  // Set before any facts are made, because line_facts and voice_facts read it.
  connect_ = connect;
  // These two must come first: each *_facts method below reads the settings, the host and the door
  // record that they leave behind.
  start_up();
  read_door();
  Fact report = Fact::object();
  // The calls in the chain run in the order written, so this is also the order in which their
  // problems are raised and listed.
  Fact facts = Fact::object()
                   .add("settings", settings_facts())
                   .add("settings_file", settings_file_facts())
                   .add("host", host_facts())
                   .add("data_directory", data_directory_facts())
                   .add("files", files_facts())
                   .add("door_file", door_file_facts())
                   .add("line", line_facts())
                   .add("command", command ? command_facts(*command) : Fact())
                   .add("message_slots", message_slot_facts())
                   .add("code_path", code_path_facts());
  // A list the visit cannot read at all stops every visit the same way, whatever the phone.
  std::vector<std::string> lines;
  int code;
  // Stays kLocal if the step ends the program before it can give a status, and then neither branch
  // below raises anything.
  AreaCodeStatus status = AreaCodeStatus::kLocal;
  door_step([&] { status = area_code_status(v_); }, lines, code);
  const std::string area_codes = host_path_of(v_.data_dir + kAreaCodeList);
  if (status == AreaCodeStatus::kListMissing) {
    raise(Problem(kAreaCodeListMissing, {{"where", data_dir_words()}, {"file", area_codes}})
              .at(area_codes)
              .about(kAreaCodeList.str()));
  } else if (status == AreaCodeStatus::kBadFirstLine) {
    std::vector<Text> area_lines;
    read_lines(v_.data_dir + kAreaCodeList, &area_lines);
    raise(Problem(kAreaCodeFirstLineNotANumber,
                  {{"text", quoted(area_lines.empty() ? Text() : area_lines.front())}})
              .at(area_codes, 1)
              .about(kAreaCodeList.str())
              .meant(area_lines.empty() ? "" : area_code_first_line(area_lines.front()).meant));
  }
  list_findings();
  Fact visits = Fact::list();
  // Left out when the door file could not be read, but phones given on the command line are still
  // traced, each with its own copy of what was read.
  if (door_file_read_) visits.push(visit_facts(door_read_.caller_phone, "door file"));
  for (const std::string& phone : phones) visits.push(visit_facts(Text(phone), "command line"));
  facts.add("visits", visits);

  const bool runs = stopped_.is_none();
  // Taken after the visits, since they can raise problems too and the worst of all decides the
  // status. It can be nonzero although `runs` is true: an unverified severity gives 3 while the
  // door still starts.
  const int status_code = exit_status(problems_.worst());
  report.add("door_would_run", runs)
      .add("exit_status", status_code)
      .add("stops_at_start", stopped_)
      .add("problems", problems_.facts());
  // Added after the verdict and the problems, so the report opens with the answer and the details
  // follow.
  for (const auto& [key, value] : facts.items()) report.add(key, value);
  return CheckResult{std::move(report), runs, status_code};
}

}  // namespace

// Sorts the words after --check into its own options, phones and the door's options. On failure
// `error` holds the message, and `request` may be partly filled and is not meant for use.
bool read_check_arguments(const std::vector<std::string>& args, CheckRequest& request,
                          std::string& error) {
  request = CheckRequest{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      request.json = true;
    } else if (arg == kConnectOption) {
      request.connect = true;
    } else if (arg == kCommandOption) {
      if (i + 1 == args.size()) {
        // Tested before the next argument is taken, so the index does not run past the end.
        error = "--check: --command needs the door's command line as the BBS has it, quoted";
        return false;
      }
      // Takes the next argument whatever it looks like and steps over it: after "--command", even
      // "--json" is the door's command and not an option of the check.
      request.command = args[++i];
    } else if (arg.starts_with(std::string(kCommandOption) + "=")) {
      // The 1 skips the equals sign; "--command=" alone sets an empty command, which is still a
      // command given.
      request.command = arg.substr(std::string_view(kCommandOption).size() + 1);
    } else if (arg.starts_with("--")) {
      error = "--check: unknown option " + arg +
              " (--json, --connect, --command, phone numbers and the door's own options may "
              "follow it)";
      return false;
    } else if (is_phone_argument(arg)) {
      request.phones.push_back(arg);
    } else {
      // Anything else goes to the door's options without being judged here; option_findings says
      // what the door would make of it.
      request.door_args.push_back(arg);
    }
  }
  return true;
}

// Builds a new check for each call, so no problems, stops or traced state pass from one to the
// next, and keeps it in place while it runs.
CheckResult check_installation(const PcConfig& door, const Settings& built_in,
                               const std::vector<std::string>& phones,
                               const std::optional<std::string>& command, bool connect) {
  InstallationCheck check(door, built_in);
  return check.run(phones, command, connect);
}

}  // namespace tarvance
