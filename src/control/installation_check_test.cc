/*
 * Runs the installation check against small directories made for each test and compares the report
 * it returns with the facts, problems and exit status expected. Installation writes the files,
 * holds the environment and COM lines, and hands them to check_installation; at(), problems() and
 * ids() then turn the report into strings that can be compared. The table tests build a fresh
 * Installation for each row, so no row sees another's files. What a test sets on the fixture must
 * be set before check(), which copies it into the PC's configuration at that moment. The visit
 * tests go through expect_paths(), which reads the visit of the phone given and not the one of the
 * door file's caller.
 */
#include "control/installation_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "host/session_socket.h"
#include "line_peers.h"
#include "synchronet_node.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::numbered_messages;
using testing::sample_door_file;
using testing::TempDir;

/// A node's directory as the BBS would start the door in it: the sample caller's door file
/// (JOHN SMITH, 415-555-0123, level 5, COM1, on a pseudo-terminal), numbered message slots ("slot
/// N"), and the lists of a BBS in area code 415 that may call 602 and the exchange 555. `files`
/// replaces or adds files (an empty text removes one; kADirectory puts a directory of that name in
/// its place).
using Files = std::map<std::string, std::string>;
// Compared by its text, so a file whose wanted content is exactly these words cannot be made
// through Files.
const std::string kADirectory = "(a directory)";
struct Installation {
  // Starts from four default files and lays the caller's changes over them, so a test names only
  // what differs from a working node.
  explicit Installation(const Files& files = {}) {
    std::map<std::string, std::string> all = {
        {"SFDOORS.DAT", sample_door_file()},
        {"MESSAGES.TXT", numbered_messages()},
        {"RNAreaCd.LST", "415\r\n602\r\n"},
        {"RNExchng.LST", "555\r\n"},
    };
    // Names are matched exactly, letter case included. A test that wants "sfdoors.dat" must also
    // empty "SFDOORS.DAT", or the directory would hold both.
    for (const auto& [name, text] : files) all[name] = text;
    for (const auto& [name, text] : all) {
      // This is tested before the empty text because the marker is itself not empty: in the other
      // order it would be written out as a file's content. An empty text matches neither branch,
      // so that file is never made.
      if (text == kADirectory) {
        // An EXPECT, since GoogleTest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(mkdir((dir.path() + "/" + name).c_str(), 0755), 0) << name;
      } else if (!text.empty()) {
        dir.write(name, text);
      }
    }
  }

  // Builds the PC from the fixture's present state on every call, so a test can write another file
  // or change the environment and check the same node again. It passes neither a --command text
  // nor connect, which leaves both at their defaults; a test that needs the command line calls
  // check_installation itself.
  CheckResult check(const Settings& settings = Settings(), std::vector<std::string> args = {},
                    const std::vector<std::string>& phones = {}) const {
    PcConfig config;
    config.args = std::move(args);
    config.environment = environment;
    config.directory = dir.path();
    config.com_lines = com_lines;
    config.session_socket = session_socket;
    return check_installation(config, settings, phones);
  }

  TempDir dir;
  std::vector<std::string> environment;
  // Must be declared before com_lines: members are initialised in the order of their declaration,
  // and com_lines reads slave_path from this one.
  testing::Pty modem;  // a terminal for COM1's line
  // Index 0 is COM1, so tests change com_lines[0]. The other three ports have no line.
  std::array<std::string, 4> com_lines = {modem.slave_path, "", "", ""};
  // Empty stands for no setting: the report then shows TARVANCE_SESSION_SOCKET as null.
  std::string session_socket;
};

/// The fact at `path` ("visits/0/then/reason": names of objects, indexes of lists) as JSON,
/// or "missing".
std::string at(const Fact& fact, const std::string& path) {
  // Points into the report and moves one level down with each part of the path. Nothing is copied
  // until the end, so the report has to outlive the call.
  const Fact* f = &fact;
  // The bound is <= so that the loop ends one past the end: for "line/kind" the starts are 0 and
  // 5, and the last part sets `from` to 10, beyond the size of 9. A path that ends in "/" would
  // therefore look up an empty name as its last part.
  for (size_t from = 0; from <= path.size();) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(from, slash - from);
    // The first character alone decides: a part that starts with a digit is taken as an index, so
    // a member whose name starts with a digit can't be reached by name.
    if (!part.empty() && part[0] >= '0' && part[0] <= '9') {
      size_t index = std::stoul(part);
      // An index past the end gives "missing" and no crash, which lets a test state that a list is
      // no longer than expected, as "visits/3" does for three visits.
      if (index >= f->items().size()) return "missing";
      f = &f->items()[index].second;
    } else if ((f = f->find(part)) == nullptr) {
      // f is null from here on, so the function must return at once; the loop would otherwise go
      // through it for the next part.
      return "missing";
    }
    from = slash + 1;
  }
  std::string json = f->json();
  // Drops the last character that json() adds after the value, so that a number compares as 20 and
  // a text as "\"pty\"", with its quotes.
  return json.substr(0, json.size() - 1);
}

/// Each fact at its path in `report` is the JSON given.
void expect_facts(const Fact& report, const std::map<std::string, std::string>& facts) {
  // Goes on after a mismatch and prints the path with it, so one run shows all the facts that
  // differ.
  for (const auto& [path, json] : facts) EXPECT_EQ(at(report, path), json) << path;
}

/// Every problem's text, one a line.
std::string problems(const CheckResult& r) {
  // The list is read without a test for null: the report has to hold "problems" even when there
  // are none, which gives the empty string here.
  std::string out;
  const Fact* list = r.report.find("problems");
  // Takes the problems at the top level only; consequences hang below their cause and appear in
  // ids(), not here. The text stays JSON, quotes and escapes included, so expected texts have to
  // go through json_string().
  for (const auto& [unused, p] : list->items()) out += at(p, "problem") + "\n";
  return out;
}

/// The id of each problem that follows from no other, with its line when it has one and the
/// ids of its consequences in brackets: "door-file-shifted:11[door-file-line-not-a-number:16]".
std::string ids(const CheckResult& r) {
  std::string out;
  // Reads the id and the line of one problem, and serves for roots and consequences alike because
  // both have the same members.
  auto id = [](const Fact& p) {
    const std::string line = at(p, "line");
    std::string text = at(p, "id");
    // Strips the two quotes of the JSON text. The line below needs no such step, since a number
    // has no quotes.
    text = text.substr(1, text.size() - 2);
    return line == "missing" ? text : text + ":" + line;
  };
  for (const auto& [unused, p] : r.report.find("problems")->items()) {
    out += (out.empty() ? "" : " ") + id(p);
    // A problem without consequences gets no brackets at all, so "messages-missing" alone and
    // "messages-missing[...]" tell the two cases apart.
    if (const Fact* consequences = p.find("consequences")) {
      std::string inner;
      for (const auto& [unused_too, c] : consequences->items()) {
        inner += (inner.empty() ? "" : " ") + id(c);
      }
      out += "[" + inner + "]";
    }
  }
  return out;
}

// True when some problem's text contains `words`, which are given as plain text, without JSON
// escapes.
bool has_problem(const CheckResult& r, const std::string& words) {
  // The words are escaped as the report escapes them and then lose their outer quotes, so that
  // they can match in the middle of a text. For example, "BBS area code" in quotes is looked for
  // with a backslash before each quote, as problems() holds it.
  const std::string json = json_string(words);
  return problems(r).find(json.substr(1, json.size() - 2)) != std::string::npos;
}

// The baseline for the other tests: the default files give no problem, so a problem found
// elsewhere comes from what that test changed. Lists are indexed from 0, which is why
// message_slots/19 is slot 20.
TEST(InstallationCheck, AWorkingInstallationRunsWithoutProblems) {
  Installation node;
  CheckResult r = node.check();
  EXPECT_TRUE(r.door_would_run);
  EXPECT_EQ(problems(r), "");
  EXPECT_EQ(r.report.json().find("SECRET"), std::string::npos);  // the password itself, never
  expect_facts(r.report, {{"stops_at_start", "null"},
                          {"door_file/caller_name", "\"JOHN SMITH\""},
                          {"door_file/password", "\"6 characters (not shown)\""},
                          {"door_file/security_level", "5"},
                          {"door_file/logon_mark", "\"13:53:20\""},
                          {"line/kind", "\"device\""},
                          {"line/usable", "true"},
                          {"message_slots/19/text", "\"slot 20\""},
                          {"visits/0/phone", "\"415-555-0123\""}});
}

// The line's facts say what the door would name to it as the caller's session: the setting,
// whether its descriptor is a socket, and the socket's peer or why there is none.
TEST(InstallationCheck, TheSessionSocketIsLookedAt) {
  int pair[2], pipe_fds[2];
  ASSERT_TRUE(testing::named_socket_pair(pair));
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // The setting carries a descriptor as its decimal number, so both are turned into text here. The
  // number means something only while the descriptor is open in this process.
  const std::string socket = std::to_string(pair[1]), pipe = std::to_string(pipe_fds[0]);
  struct Case {
    std::string setting, facts, problem;
  };
  // No setting gives null and no problem; one end of a socket pair gives its peer; the read end of
  // a pipe gives an error in the facts and the same words inside the problem. The whole object is
  // compared, so the order of its members counts.
  const Case cases[] = {
      {"", "{\"TARVANCE_SESSION_SOCKET\":null}", ""},
      {socket,
       "{\"TARVANCE_SESSION_SOCKET\":\"" + socket + "\",\"socket\":true,\"peer\":\"" +
           socket_peer_address(pair[1]) + "\"}",
       ""},
      {pipe,
       "{\"TARVANCE_SESSION_SOCKET\":\"" + pipe + "\",\"socket\":false,\"error\":\"descriptor " +
           pipe + " is a pipe, not a socket\"}",
       "TARVANCE_SESSION_SOCKET names no caller's session (descriptor " + pipe +
           " is a pipe, not a socket): a front end that lends its modem only to the door of the "
           "call it relays, as tarvance-frontend does, would refuse the door."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Installation node;
    // Set after construction and before check(), which copies it into the configuration.
    node.session_socket = c.setting;
    CheckResult r = node.check();
    EXPECT_EQ(at(r.report, "line/session"), c.facts);
    EXPECT_EQ(problems(r), c.problem.empty() ? "" : json_string(c.problem) + "\n");
    EXPECT_TRUE(r.door_would_run);  // the door runs on; only its line names no session
  }
  // Closed only after the last case, because the checks look at these descriptors by number.
  for (int fd : {pair[0], pair[1], pipe_fds[0], pipe_fds[1]}) close(fd);
}

// The code path's set-up without anything sent: the way, whether the spool can be written,
// the limits, and the counts as they stand for the door file's caller.
TEST(InstallationCheck, TheCodePathIsReportedWithoutSending) {
  // Without SmsVia the object holds that one null and none of the limits or counts.
  Installation off;
  EXPECT_EQ(at(off.check().report, "code_path"), "{\"SmsVia\":null}");

  Installation node;
  // Only the outgoing directory is created. Its sister sms/tarvance stays absent, so the check
  // must report the work directory as not writable, and the last expectation shows that the check
  // did not create it to find out.
  const std::string spool = node.dir.path() + "/sms/outgoing";
  std::filesystem::create_directories(spool);
  node.dir.write("tarvance.conf", "SmsVia = spool\nSmsSpool = " + spool + "\nCodesPerDay = 5\n");
  // The stamp lies far ahead of the present, so the send must not be counted among those of the
  // last 24 hours and the count stays 0.
  node.dir.write("RNCodes.DAT", "S 9999999999 14155550123 27\n");  // a send "now" or later
  const std::string facts = at(node.check().report, "code_path");
  EXPECT_NE(facts.find("\"spool_writable\":true"), std::string::npos) << facts;
  EXPECT_NE(facts.find("\"work_directory_writable\":false"), std::string::npos) << facts;
  EXPECT_NE(facts.find("\"CodesPerDay\":5"), std::string::npos) << facts;
  EXPECT_NE(facts.find("\"sent_by_the_BBS\":0"), std::string::npos) << facts;  // not in 24 h
  EXPECT_FALSE(std::filesystem::exists(node.dir.path() + "/sms/tarvance"));    // nothing made

  // Taken from the host's clock, because the age of a send is measured against real time here. A
  // stamp 60 seconds back falls inside the last 24 hours, giving a count of 1, and inside the ten
  // minutes in which the caller's number may not have another code.
  const int64_t now = std::time(nullptr);
  Installation real_time(Files{{"tarvance.conf", "SmsVia = command\nSmsCommand = send %n\n"}});
  // Written after the fixture is built, which is early enough: files are read when check() runs.
  real_time.dir.write("RNCodes.DAT", "S " + std::to_string(now - 60) + " 14155550123 27\n");
  const std::string command = at(real_time.check().report, "code_path");
  EXPECT_NE(command.find("\"program\":\"send\",\"text_on\":\"its standard input\""),
            std::string::npos)
      << command;
  EXPECT_NE(command.find("\"sent_by_the_BBS\":1"), std::string::npos) << command;
  EXPECT_NE(command.find("\"the_caller_may_have_one\":\"the number had a code less than 10 "
                         "minutes ago\""),
            std::string::npos)
      << command;
}

// The spoken code's set-up: the voice modem's line as the host has it, the speech tried, and the
// modem itself asked only with --connect (the end-to-end check tests ask the simulator's).
TEST(InstallationCheck, TheVoiceModemAndTheSpeechAreLookedAt) {
  struct Case {
    const char* settings;
    const char* voice_ids;  // the voice's problems, in order
    const char* fact;       // in the voice's facts
  };
  // The lines named here cannot work, yet the ip232 ones give no line problem, since without
  // --connect no connection is tried. The /nonexistent device is found missing without opening
  // anything. The ":1" in voice-line-unusable is the line of tarvance.conf that holds VoiceLine.
  const Case cases[] = {
      {"VoiceLine = ip232://127.0.0.1:1\n", "",
       "\"modem\":\"not asked: --check --connect asks it (AT+FCLASS=8, AT+VSM=?; it never "
       "dials)\""},
      {"VoiceLine = ip232://127.0.0.1:1\nVoiceName = no-such-voice\n", "voice-speech-fails",
       "\"speech\":{\"error\":"},
      {"VoiceLine = /nonexistent/ttyVOICE\n", "voice-line-unusable:1", "\"usable\":false"},
      {"VoiceLine = /nonexistent/ttyVOICE\nVoiceName = no-such-voice\n",
       "voice-speech-fails voice-line-unusable:1", "\"modem\":null"},
      {"VoiceLine = ip232://127.0.0.1:1\nVoiceLineSpeed = 230400\nVoiceWordsPerMinute = 120\n", "",
       "\"VoiceLineSpeed\":230400,\"VoiceName\":\"en\",\"VoiceWordsPerMinute\":120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Installation node(Files{{"tarvance.conf", c.settings}});
    CheckResult r = node.check();
    const std::string facts = at(r.report, "code_path/voice");
    EXPECT_NE(facts.find(c.fact), std::string::npos) << facts;
    std::string voice_ids;
    // Looks only for the two voice problems, so others that these settings bring do not matter.
    // The result follows the order of this list and not that of the report, so a case with both
    // must put voice-speech-fails first.
    for (std::string_view id : {"voice-speech-fails", "voice-line-unusable:1"}) {
      if (ids(r).find(id) != std::string::npos)
        voice_ids += (voice_ids.empty() ? "" : " ") + std::string(id);
    }
    EXPECT_EQ(voice_ids, c.voice_ids) << ids(r);
  }
  // No VoiceLine: no voice facts.
  Installation none(Files{{"tarvance.conf", "SmsVia = command\nSmsCommand = send %n\n"}});
  // The "voice" member is still there, with the value null; at() would give "missing" if it were
  // left out.
  EXPECT_EQ(at(none.check().report, "code_path/voice"), "null");
}

// What the settings are is what the door's own command-line reader makes of them.
TEST(InstallationCheck, SettingsAsTheDoorReadsThem) {
  Installation node;
  Settings built_in;
  // Set against the default so that the value in settings/built_in can only have come from the
  // Settings passed in, not from the command line.
  built_in.skip_duplicate_check = false;
  // "sx=20" ends up in SL and "vt=45" in VT, so the reader is lenient about the second letter and
  // about case. The report must show what the door makes of an option, not what was typed.
  CheckResult r = node.check(built_in, {"sx=20", "vt=45", "LD=yes", "MA=15", "MT=20", "HU=Y"});
  expect_facts(r.report, {{"settings/SL", "20"},
                          {"settings/VT", "45"},
                          {"settings/LD", "true"},
                          {"settings/MA", "15"},
                          {"settings/MT", "20"},
                          {"settings/built_in/skip_duplicate_check", "false"}});
}

// --- Each problem, with the door's own words where it would stop.

#define kSixSlots                                                                              \
  "[message-slot-empty message-slot-empty message-slot-empty message-slot-empty message-slot-" \
  "empty message-slot-empty]"

TEST(InstallationCheck, ProblemsThatStopTheDoorAtStart) {
  struct Case {
    const char* what;
    Files files;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    const char* step;
    const char* says;  // the first line the door would show
    // The full string that ids() gives, with the line number and the consequences, so a second
    // problem beside it fails the test.
    const char* id;
  };
  // MA=15 with MT=40000 gives only the parameter error and not also ma-without-mt, since one fault
  // must give one problem. The path in TARVANCE_DOOR_FILE is 60 characters plus the 12 of
  // "/SFDOORS.DAT", 72 in all, over the limit of 64. A directory in a file's place gives the
  // door's words for a missing file, but an id of its own, because the cure is different.
  const Case cases[] = {
      {"MA without MT",
       {},
       {"MA=15"},
       {},
       "command line",
       "You have Set Command Line Parameter \"MA\" but not \"MT\".",
       "ma-without-mt"},
      {"a parameter error",
       {},
       {"SL20"},
       {},
       "command line",
       "Command Line Parameter error",
       "command-line-parameter"},
      {"a parameter error beside MA",
       {},
       {"MA=15", "MT=40000"},
       {},
       "command line",
       "Command Line Parameter error",
       "command-line-parameter"},
      {"an unknown host",
       {},
       {},
       {"TARVANCE_HOST=wildcat"},
       "host setting",
       "TARVANCE_HOST is \"wildcat\": the door knows spitfire and synchronet.",
       "unknown-host"},
      {"a level too high for Synchronet",
       {},
       {"SL=95"},
       {"TARVANCE_HOST=synchronet"},
       "host setting",
       "SL=95 is too high for Synchronet, which takes levels below 90 from a door.",
       "level-too-high-for-synchronet"},
      {"no MESSAGES.TXT",
       {{"MESSAGES.TXT", ""}},
       {},
       {},
       "message slots",
       "MESSAGES.TXT file not found.  Program halted.",
       // The slots the visit would say are empty for that one reason.
       "messages-missing" kSixSlots},
      {"MESSAGES.TXT the door cannot read",
       {{"MESSAGES.TXT", kADirectory}},
       {},
       {},
       "message slots",
       "MESSAGES.TXT file not found.  Program halted.",
       "messages-unreadable" kSixSlots},
      {"a door file path too long for DOS",
       {},
       {},
       {"TARVANCE_DOOR_FILE=" + std::string(60, 'D') + "/SFDOORS.DAT"},
       "host setting",
       "TARVANCE_DOOR_FILE makes a path of more than 64 characters, which DOS refuses.",
       "door-file-path-too-long"},
      {"no door file",
       {{"SFDOORS.DAT", ""}},
       {},
       {},
       "door file",
       "Can't find SFDOORS.DAT in this directory.  Returning to BBS.",
       "door-file-missing"},
      {"a door file the door cannot read",
       {{"SFDOORS.DAT", kADirectory}},
       {},
       {},
       "door file",
       "Can't find SFDOORS.DAT in this directory.  Returning to BBS.",
       "door-file-unreadable"},
      {"a level that is not a number",
       {{"SFDOORS.DAT", sample_door_file({{11, "five"}})}},
       {},
       {},
       "door file",
       "Runtime error 106: Invalid numeric format.",
       "door-file-line-not-a-number:11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation node(c.files);
    // Replaces the whole environment of the fixture, so a row's variables are the only ones the
    // check sees.
    node.environment = c.environment;
    CheckResult r = node.check(Settings(), c.args);
    EXPECT_FALSE(r.door_would_run);
    EXPECT_EQ(at(r.report, "stops_at_start/step"), "\"" + std::string(c.step) + "\"");
    EXPECT_EQ(at(r.report, "stops_at_start/says/0"), json_string(c.says));
    // One fault, one problem, which the stop names; the door's exit status says it stops.
    EXPECT_EQ(ids(r), c.id) << problems(r);
    // The stop names the bare id, so everything from the first ":" or "[" is cut:
    // "door-file-line-not-a-number:11" becomes "door-file-line-not-a-number". An id with neither
    // sign is kept whole.
    const std::string first_id = std::string(c.id).substr(0, std::string(c.id).find_first_of(":["));
    EXPECT_EQ(at(r.report, "stops_at_start/id"), json_string(first_id));
    EXPECT_NE(at(r.report, "problems/0/fix"), "missing");
    EXPECT_EQ(at(r.report, "problems/0/severity"), "\"stops\"");
    EXPECT_EQ(r.exit_status, 1);
  }
}

// Every line the door would refuse with error 106 is named, not only the first.
TEST(InstallationCheck, TheDoorFileLinesTheDoorWouldRefuse) {
  Installation node(
      Files{{"SFDOORS.DAT",
             sample_door_file({{6, "COM1"}, {11, "five"}, {22, "A"}, {20, "99999999999"}})}});
  CheckResult r = node.check();
  EXPECT_FALSE(r.door_would_run);
  EXPECT_EQ(at(r.report, "door_file/refused_lines"),
            "[{\"line\":6,\"holds\":\"COM port\",\"text\":\"COM1\"},"
            "{\"line\":11,\"holds\":\"security level\",\"text\":\"five\"},"
            "{\"line\":20,\"holds\":\"port speed\",\"text\":\"99999999999\"}]");
}

// With logging built in, a data directory the door may not create RNTemp.Log in stops it.
TEST(InstallationCheck, ALogTheDoorCannotCreateStopsIt) {
  Installation node;
  // The directory does not exist, so the failures of the later steps are reported too, although
  // the door would never reach them.
  node.environment = {"RNFiles=" + node.dir.path() + "/no-such-directory"};
  Settings logging;
  logging.logging_enabled = true;
  CheckResult r = node.check(logging);
  EXPECT_FALSE(r.door_would_run);
  EXPECT_EQ(at(r.report, "stops_at_start/step"), "\"temporary log\"");
  EXPECT_EQ(at(r.report, "stops_at_start/says/0"), "\"Error Opening Log File.  Program Halted.\"");
  // Four roots in the order in which the check finds them. Only the first is the stop, because the
  // temporary log comes before the message slots; the other three say what else the missing
  // directory breaks.
  EXPECT_EQ(ids(r), "log-not-creatable messages-missing" kSixSlots
                    " verified-list-not-writable area-code-list-missing")
      << problems(r);
}

// A data directory the door cannot name stops it too: it cannot open MESSAGES.TXT there.
TEST(InstallationCheck, RNFilesTooLong) {
  // 56 characters, chosen to fall on either side of the door's limit of 60: with "/srv/" in front
  // the setting has 61 and is cut, with "/" alone it has 57 and is kept whole. The second still
  // fails, since a separator and the 9 characters of RNBad.LST make 67, over the 64 of a DOS path.
  const std::string long_dir(56, 'd');
  const std::pair<std::string, const char*> cases[] = {
      {"/srv/" + long_dir, "RNFiles is 61 characters long; the door keeps its first 60"},
      {"/" + long_dir,
       "RNFiles is 57 characters long; with a file name it makes paths of more than "
       "64 characters, which DOS refuses (for MESSAGES.TXT, RNBad.LST"},
  };
  for (const auto& [rnfiles, problem] : cases) {
    Installation node;
    node.environment = {"RNFiles=" + rnfiles};
    CheckResult r = node.check();
    EXPECT_TRUE(has_problem(r, problem)) << problems(r);
    // Holds for both lengths: the first file the door cannot do without is MESSAGES.TXT, so that
    // is where it stops.
    EXPECT_EQ(at(r.report, "stops_at_start/step"), "\"message slots\"");
  }
}

// The counterpart of the stopping problems: here the door starts, and what changes is whether a
// caller could be verified. Each row must give exactly one problem.
TEST(InstallationCheck, ProblemsTheDoorRunsWith) {
  struct Case {
    const char* what;
    Files files;
    // "pty" stands for the terminal of the row's own fixture, whose path is not known until the
    // Installation exists; any other text is used as the line itself, and an empty one means no
    // line.
    std::string com1;
    const char* problem;
    const char* id;
    // Has a default so that the rows which need no variable can leave it out.
    std::vector<std::string> environment = {};
  };
  std::string all_but_slot_20 = numbered_messages();
  // Cuts the text at the last "slot 20", so the first 19 slots stay as they are and the twentieth
  // has nothing. rfind is used because the slot stands at the end.
  all_but_slot_20.resize(all_but_slot_20.rfind("slot 20"));
  // The two rows without a line differ in the environment alone: com1 is empty in both, but the
  // report tells a TARVANCE_COM1 that is not set from one that is set and empty. The network line
  // without a port is refused for its form, with no connection tried.
  const Case cases[] = {
      {"the area-code list's first line not a number",
       {{"RNAreaCd.LST", "BBS area code\r\n415\r\n"}},
       "pty",
       "The first line of RNAreaCd.LST, \"BBS area code\", is not a number",
       "area-code-first-line-not-a-number:1"},
      {"no area-code list",
       {{"RNAreaCd.LST", ""}},
       "pty",
       "RNAreaCd.LST is not in the current directory",
       "area-code-list-missing"},
      {"no line for the port",
       {},
       "",
       "COM1 has no line (TARVANCE_COM1 is not set, and no settings file names one)",
       "com-port-no-line"},
      {"an empty line for the port",
       {},
       "",
       "COM1 has no line (TARVANCE_COM1 is empty, and no settings file names one)",
       "com-port-no-line",
       {"TARVANCE_COM1="}},
      {"a device that is not there",
       {},
       "/dev/no-such-tty",
       "TARVANCE_COM1 is \"/dev/no-such-tty\", but /dev/no-such-tty: No such file or directory",
       "line-not-found"},
      {"a network line without a port",
       {},
       "rfc2217://127.0.0.1",
       "expected HOST:PORT",
       "line-unusable"},
      {"a port the PC does not have",
       {{"SFDOORS.DAT", sample_door_file({{6, "5"}})}},
       "pty",
       "names COM port 5: the door would say \"Invalid port number: 5\"",
       "com-port-invalid:6"},
      {"a phone not written AAA-EEE-NNNN",
       {{"SFDOORS.DAT", sample_door_file({{31, "(415) 555-0123"}})}},
       "pty",
       "The caller's phone in the door file, \"(415) 555-0123\", is not written AAA-EEE-NNNN",
       "door-file-phone-form:31"},
      {"an empty slot the visit would say",
       {{"MESSAGES.TXT", all_but_slot_20}},
       "pty",
       "Message slot 20 is empty, and the door says it to a caller who rings in",
       "message-slot-empty"},
      {"a Synchronet door file with the Spitfire host",
       {{"SFDOORS.DAT", testing::SynchronetNode().drop_file_text(
                            testing::SynchronetUser(), testing::DropLineEnds::kLf, 50000, 50400)}},
       "pty",
       "laid out as Synchronet writes it, but the door takes its host for Spitfire",
       "synchronet-layout-spitfire-host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation node(c.files);
    node.com_lines[0] = c.com1 == "pty" ? node.modem.slave_path : c.com1;
    node.environment = c.environment;
    CheckResult r = node.check();
    EXPECT_TRUE(r.door_would_run);
    EXPECT_TRUE(has_problem(r, c.problem)) << problems(r);
    // Compares the whole string, so a problem that drags a second one along fails here.
    EXPECT_EQ(ids(r), c.id) << problems(r);  // this problem alone
    EXPECT_NE(at(r.report, "problems/0/fix"), "missing");
    // An empty slot keeps no caller from being verified.
    const bool warning = std::string(c.id) == "message-slot-empty";
    EXPECT_EQ(at(r.report, "problems/0/severity"), warning ? "\"warning\"" : "\"unverified\"");
    // 3 means that the door runs but callers are kept from being verified; a warning alone leaves
    // the status at 0.
    EXPECT_EQ(r.exit_status, warning ? 0 : 3);
  }
}

// A slot that no step says, or that these settings never say, may stay empty.
TEST(InstallationCheck, EmptySlotsThatAreNeverSaid) {
  std::string messages;
  for (int n = 1; n <= 20; ++n) {
    // Slot 2 belongs here only while there is no RNBad.LST: the second half of the test adds one,
    // and the slot is then missed.
    bool never_said = n == 1 || n == 2 || n == 4 || n == 11 || n == 12 || n == 14;
    // These slots belong to branches that the default settings do not take. Together with the line
    // above this leaves text in slots 8, 9, 10, 13, 18 and 20, the six that a missing MESSAGES.TXT
    // is reported for.
    bool not_with_these =
        n == 3 || n == 5 || n == 6 || n == 7 || n == 15 || n == 16 || n == 17 || n == 19;
    // An empty slot still writes its line ending. Without it the following texts would move up,
    // and slot 8 would be read from an earlier line.
    messages += (never_said || not_with_these ? "" : "slot " + std::to_string(n)) + "\r\n";
  }
  Installation node({{"MESSAGES.TXT", messages}});
  CheckResult r = node.check();
  EXPECT_EQ(problems(r), "");
  EXPECT_EQ(at(r.report, "message_slots/2"),
            "{\"slot\":3,\"text\":\"\",\"empty\":true,\"said\":\"after an upgrade, when the door "
            "is built to drop "
            "the line then\",\"said_with_these_settings\":false}");
  // With a bad-number list slot 2 is said, and with limited access set up slots 6, 7 and 19.
  node.dir.write("RNBad.LST", "900\r\n");
  // Checks the same directory again, now with the new list and with limited access. Slots that
  // could stay empty a moment ago become problems, so whether a slot is needed depends on both the
  // files and the options.
  r = node.check(Settings(), {"MA=15", "MT=20"});
  EXPECT_TRUE(has_problem(r, "Message slot 2 is empty")) << problems(r);
  EXPECT_TRUE(has_problem(r, "Message slot 6 is empty")) << problems(r);
  EXPECT_TRUE(has_problem(r, "Message slot 7 is empty")) << problems(r);
  EXPECT_TRUE(has_problem(r, "Message slot 19 is empty")) << problems(r);
}

// Under Synchronet's environment the check says how it knew the host, the node, where the
// drop file was found, where the new level goes and that the time does not go.
TEST(InstallationCheck, SynchronetsLayoutWithSynchronetAsTheHost) {
  // Stands for node 12 of a Synchronet system; the node's number reappears under host/node.
  testing::SynchronetNode synchronet(12);
  synchronet.prepare_program(testing::SynchronetUser(), {}, 50000, 50400);
  // The start-up directory gets no door file, so the one that is found can only be the one in the
  // node directory.
  Installation node(Files{{"SFDOORS.DAT", ""}});
  node.environment = synchronet.environment();
  CheckResult r = node.check();
  EXPECT_TRUE(r.door_would_run);
  EXPECT_EQ(problems(r), "");
  const std::string drop_file = json_string(synchronet.node_dir() + "SFDOORS.DAT");
  // The places are listed in the order in which they are tried: index 0 is the node directory,
  // whose file is taken, and index 2 the start-up directory. MODUSER.DAT is not found but still
  // has to be writable, since the check reports where the new level would go without writing it.
  expect_facts(r.report, {{"door_file/layout", "\"Synchronet's (32 lines)\""},
                          {"host/host", "\"synchronet\""},
                          {"host/found_by",
                           "\"SBBSNODE and SBBSCTRL, which Synchronet sets for its programs\""},
                          {"host/node", "12"},
                          {"host/door_file", drop_file},
                          {"host/door_file_from", "\"the node directory (SBBSNODE)\""},
                          {"host/door_file_looked_for/0/taken", "true"},
                          {"host/door_file_looked_for/1/passed_over", "\"not there\""},
                          {"host/door_file_looked_for/2/place", "\"the start-up directory\""},
                          {"files/0/from", "\"the node directory (SBBSNODE)\""},
                          {"files/0/line_ends", "\"32 LF\""},
                          {"files/1/file", "\"MODUSER.DAT\""},
                          {"files/1/found", "false"},
                          {"files/1/writable", "true"}});
  EXPECT_NE(at(r.report, "host/time").find("VT and MT do not reach it"), std::string::npos);
}

// Where the door looked for Synchronet's drop file when it found none, each place with why it
// was passed over: the check stops there, as the door would.
TEST(InstallationCheck, NoSynchronetDropFileNamesEachPlaceLookedAt) {
  // Only the environment of node 3 is used and prepare_program is not called, so no drop file is
  // written for the visit. With the fixture's own door file removed too, all three places come up
  // empty.
  testing::SynchronetNode synchronet(3);
  Installation node(Files{{"SFDOORS.DAT", ""}});
  node.environment = synchronet.environment();
  CheckResult r = node.check();
  EXPECT_FALSE(r.door_would_run);
  expect_facts(r.report,
               {{"stops_at_start/step", "\"door file\""},
                {"host/door_file_looked_for/0/passed_over", "\"not there\""},
                {"host/door_file_looked_for/1/place", "\"the node's temporary directory\""},
                {"host/door_file_looked_for/2/place", "\"the start-up directory\""},
                {"host/door_file_looked_for/2/taken", "false"}});
  // The problem's text has to carry the full path of the first place and the reason, so that the
  // sysop can see where the file was expected.
  EXPECT_TRUE(has_problem(r,
                          "no door file of this visit where Synchronet puts it (the node "
                          "directory (SBBSNODE): " +
                              synchronet.node_dir() + "SFDOORS.DAT not there; "))
      << problems(r);
}

// The line for this node: TARVANCE_COM1 when it names one, else the settings file's line for
// the node, else the one for every node.
TEST(InstallationCheck, TheLineForThisNodeAndWhereItComesFrom) {
  struct Case {
    int node;
    std::string com1;  // TARVANCE_COM1 as the door has it
    std::string line, from;
  };
  const Case cases[] = {
      {12, "", "\"/dev/null\"", "tarvance.conf, line 3 (node 12)"},
      {5, "", "\"rfc2217://127.0.0.1:3001\"", "tarvance.conf, line 2 (every node)"},
      {12, "/dev/zero", "\"/dev/zero\"", "TARVANCE_COM1"},
  };
  for (const Case& c : cases) {
    testing::SynchronetNode synchronet(c.node);
    synchronet.prepare_program(testing::SynchronetUser(), {}, 50000, 50400);
    Installation node(
        Files{{"SFDOORS.DAT", ""},
              {"tarvance.conf",
               "# lines\nCOM1 = rfc2217://127.0.0.1:3001\nnode 12: COM1 = /dev/null\n"}});
    node.environment = synchronet.environment();
    node.com_lines[0] = c.com1;
    CheckResult r = node.check();
    SCOPED_TRACE("node " + std::to_string(c.node) + " " + c.com1);
    // A file's path as the host has it.
    const std::string from = c.com1.empty() ? node.dir.path() + "/" + c.from : c.from;
    expect_facts(r.report, {{"line/line", c.line},
                            {"line/from", json_string(from)},
                            {"settings_file/read", json_string(node.dir.path() + "/tarvance.conf")},
                            {"settings_file/settings/1/node", "12"},
                            {"settings_file/settings/1/key", "\"COM1\""}});
  }
}

// The command line as the BBS has it: its length against the 100 characters Synchronet keeps,
// and %f, which does not name the SpitFire drop file.
TEST(InstallationCheck, TheCommandLineAgainstWhatSynchronetKeeps) {
  testing::SynchronetNode synchronet;
  synchronet.prepare_program(testing::SynchronetUser(), {}, 50000, 50400);
  // 127 characters: 87 for the three variables with their spaces, 28 for the program's path and 12
  // for the two options. Cut at 100, the path ends in "/sbbs/xtrn/ta", so the door would not even
  // be found.
  const std::string long_command =
      "TARVANCE_HOST=synchronet TARVANCE_DOOR_FILE=%f TARVANCE_COM1=rfc2217://127.0.0.1:300%# "
      "/sbbs/xtrn/tarvance/tarvance SL=20 VT=45";
  struct Case {
    std::string command;
    std::string length, fits;
    std::vector<std::string> problems;
  };
  // The row of exactly 100 characters marks the edge: the limit itself still fits. The long row
  // gives two problems, one for its length and one for %f, in that order.
  const Case cases[] = {
      {"tarvance SL=20 VT=45", "20", "true", {}},
      {std::string(100, 'x'), "100", "true", {}},
      {long_command,
       "127",
       "false",
       {"The command line has 127 characters: Synchronet keeps 100 and cuts the rest without a "
        "word, so it would run \"" +
            long_command.substr(0, 100) + "\".",
        "The command line uses %f, which for the SpitFire drop file names XTRN.DAT in the "
        "node directory, not SFDOORS.DAT."}},
  };
  for (const Case& c : cases) {
    Installation node(Files{{"SFDOORS.DAT", ""}});
    node.environment = synchronet.environment();
    // Built by hand because the fixture's check() has no place for the command's text. The door's
    // arguments stay empty: the text is only measured and searched, not used as the door's
    // options.
    PcConfig config;
    config.environment = node.environment;
    config.directory = node.dir.path();
    config.com_lines = node.com_lines;
    CheckResult r = check_installation(config, Settings(), {}, c.command);
    SCOPED_TRACE(c.command);
    expect_facts(r.report, {{"command/length", c.length},
                            {"command/synchronet_keeps", "100"},
                            {"command/fits", c.fits}});
    std::string want;
    for (const std::string& p : c.problems) want += json_string(p) + "\n";
    EXPECT_EQ(problems(r), want);
  }
  CheckRequest request;
  std::string error;
  // "--command" takes the argument after it whole, spaces included, and the "SL=20" that follows
  // goes to the door's own command line, so the two do not mix.
  ASSERT_TRUE(read_check_arguments({"--command", "tarvance SL=20", "SL=20"}, request, error));
  EXPECT_EQ(request.command, "tarvance SL=20");
  EXPECT_EQ(request.door_args, std::vector<std::string>{"SL=20"});
  ASSERT_TRUE(read_check_arguments({"--command=a b"}, request, error));
  EXPECT_EQ(request.command, "a b");
  // The option as the last argument has no text to take, which is refused.
  EXPECT_FALSE(read_check_arguments({"--command"}, request, error));
}

// Each bad line of the settings file is a problem of its own, with its file and line; the door
// would stop at start.
TEST(InstallationCheck, EachBadLineOfTheSettingsFile) {
  Installation node(Files{{"tarvance.conf",
                           "SL = 20\nnode x: COM1 = /dev/ttyS0\nVT = 45\n"
                           "SL = 30\n"}});
  CheckResult r = node.check();
  EXPECT_FALSE(r.door_would_run);
  EXPECT_EQ(at(r.report, "stops_at_start/step"), "\"settings file\"");
  // Both texts are compared in full and in the order of the file, each with the path and line
  // where the sysop has to look.
  EXPECT_EQ(problems(r),
            json_string(node.dir.path() +
                        "/tarvance.conf, line 2: \"node x\" is not \"node N\" with a node "
                        "number from 1 to 65535. The door would stop at start.") +
                "\n" +
                json_string(node.dir.path() +
                            "/tarvance.conf, line 4: SL is set on line 1 already. The door would "
                            "stop at start.") +
                "\n");
  EXPECT_EQ(ids(r), "settings-file-line:2 settings-file-line:4");
}

// --- Where each file was found and how it is written.

TEST(InstallationCheck, WhereEachFileIsFoundAndHowItIsWritten) {
  // Both default files are removed so that only the lower-case names exist, one here and one in
  // data/. DOS names ignore case, so the door's upper-case names have to find them.
  Installation node({{"MESSAGES.TXT", ""}, {"SFDOORS.DAT", ""}});
  std::filesystem::create_directory(node.dir.path() + "/data");
  // The file mixes a byte order mark, the three kinds of line ending and a Ctrl-Z: "slot 1" ends
  // in LF, "slot 2" in CR LF and "slot 3" in CR, and what follows the Ctrl-Z does not count, which
  // gives 3 lines. The literal is split after \x1A because "af" would otherwise be read as further
  // hexadecimal digits.
  node.dir.write("data/messages.txt",
                 "\xEF\xBB\xBF"
                 "slot 1\nslot 2\r\nslot 3\r\x1A"
                 "after");
  node.dir.write("sfdoors.dat", sample_door_file());
  // The C++ text gives two backslashes at the end of the setting. The door's data_dir is expected
  // to keep one of them, and the host's path to show a single "/" in their place.
  node.environment = {"RNFiles=" + node.dir.path() + "/data\\\\"};
  CheckResult r = node.check();
  expect_facts(r.report,
               {{"data_directory/data_dir", json_string(node.dir.path() + "/data\\")},
                {"files/0/found_as", "\"sfdoors.dat\""},
                {"files/1/file", "\"MESSAGES.TXT\""},
                {"files/1/from", "\"RNFiles\""},
                {"files/1/host_path", json_string(node.dir.path() + "/data/messages.txt")},
                {"files/1/found_as", "\"messages.txt\""},
                {"files/1/line_ends", "\"1 CR LF, 1 LF, 1 CR\""},
                {"files/1/byte_order_mark", "true"},
                {"files/1/ends_at_ctrl_z", "true"},
                {"files/1/lines", "3"},
                {"files/2/file", "\"RNBad.LST\""},
                {"files/2/found", "false"},
                {"files/2/error", "\"Runtime error 2: File not found.\""}});
}

// --- The path of a visit, branch by branch, for the door file's phone and the phones given.

struct PathCase {
  const char* what;
  Files files;
  std::vector<std::string> args;
  const char* phone;  // given on the command line; the door file's is 415-555-0123
  // Only the facts named are compared, so a row leaves out what its branch does not decide.
  std::map<std::string, std::string> facts;  // path under the phone's visit -> JSON
};

// Checks one phone per row on a fresh node. `built_in` is for what the command line cannot set,
// such as the duplicate check.
void expect_paths(const std::vector<PathCase>& cases, const Settings& built_in = Settings()) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    Installation node(c.files);
    CheckResult r = node.check(built_in, c.args, {c.phone});
    // Visit 0 is that of the door file's caller, traced in every check, so the phone given is
    // visit 1 even when it is the same number.
    const std::string visit = "visits/1/";
    EXPECT_EQ(at(r.report, visit + "phone"), json_string(c.phone));
    std::map<std::string, std::string> facts;
    for (const auto& [path, json] : c.facts) facts[visit + path] = json;
    expect_facts(r.report, facts);
  }
}

TEST(VisitPath, TheScreeningBeforeTheMenu) {
  expect_paths({
      {"a bad-list match, with its line",
       {{"RNBad.LST", "; never call\r\n900\r\n602-555\r\n"}},
       {},
       "602-555-0199",
       {{"bad_number_list", "{\"line\":3,\"text\":\"602-555\"}"},
        {"then/reason", "111"},
        {"then/says", "[{\"slot\":2,\"text\":\"slot 2\"}]"},
        {"level", "missing"}}},
      {"a wildcard line",
       {{"RNBad.LST", "***-555-0199\r\n"}},
       {},
       "602-555-0199",
       {{"bad_number_list/line", "1"}, {"then/reason", "111"}}},
      {"already at the level SL gives",
       {},
       {"SL=5"},
       "602-555-0199",
       {{"bad_number_list", "null"},
        {"level", "{\"current\":5,\"SL\":5,\"already_validated\":true}"},
        {"then/reason", "13"},
        {"then/says", "[{\"slot\":13,\"text\":\"slot 13\"}]"}}},
      {"on the verified list, not consulted",
       {{"RNUser.LST", "602-555-0199, JANE DOE\r\n"}},
       {},
       "602-555-0199",
       {{"duplicate_check", "false"},
        {"verified_list", "{\"line\":1,\"text\":\"602-555-0199, JANE DOE\"}"},
        {"then/reason", "11"}}},
      {"no area-code list",
       {{"RNAreaCd.LST", ""}},
       {},
       "415-555-0123",
       {{"area_code_list", "\"RNAreaCd.LST is missing\""}, {"then/reason", "9"}}},
      {"its first line not a number",
       {{"RNAreaCd.LST", "AC\r\n"}},
       {},
       "415-555-0123",
       {{"area_code_list", "\"its first line is not a number\""}, {"then/reason", "10"}}},
  });
}

TEST(VisitPath, AlreadyVerifiedWhenTheDuplicateCheckIsBuiltIn) {
  Settings built_in;
  built_in.skip_duplicate_check = false;
  expect_paths({{"the second line",
                 {{"RNUser.LST", "415-555-0100, ANN\r\n602-555-0199, JANE DOE\r\n"}},
                 {},
                 "602-555-0199",
                 {{"duplicate_check", "true"},
                  {"verified_list/line", "2"},
                  {"then/reason", "23"},
                  {"then/says", "[{\"slot\":15,\"text\":\"slot 15\"}]"}}}},
               built_in);
}

TEST(VisitPath, LongDistanceAreaCodes) {
  // The node's own area code is 415, the first line of the list; 602 is listed and 212 is not. LD
  // decides whether a listed code is called, with "1-" put before the number. With MA and MT a
  // caller who can't be called gets that level and those minutes instead of the end of the visit,
  // and slot 5 is said first when the reason is an unlisted code.
  expect_paths({
      {"LD off, no limited access",
       {},
       {},
       "602-555-0199",
       {{"area_code_list", "\"long distance (LD is off)\""},
        {"then/outcome", "\"ends\""},
        {"then/reason", "11"},
        {"then/says", "[{\"slot\":18,\"text\":\"slot 18\"}]"}}},
      {"LD off, limited access",
       {},
       {"MA=15", "MT=20"},
       "602-555-0199",
       {{"then/outcome", "\"limited access\""},
        {"then/level", "15"},
        {"then/minutes", "20"},
        {"then/reason", "5"},
        {"then/says", "[{\"slot\":6,\"text\":\"slot 6\"},{\"slot\":7,\"text\":\"slot 7\"}]"}}},
      {"LD on, a listed area code",
       {},
       {"LD=Y"},
       "602-555-0199",
       {{"area_code_list", "\"long distance, listed\""},
        {"then/outcome", "\"callback\""},
        {"then/dials", "\"1-602-555-0199\""},
        {"then/reason", "210"},
        {"then/says", "[{\"slot\":16,\"text\":\"slot 16\"},{\"slot\":17,\"text\":\"slot 17\"}]"}}},
      {"LD on, an area code not listed",
       {},
       {"LD=Y"},
       "212-555-0199",
       {{"area_code_list", "\"long distance, not listed\""},
        {"then/outcome", "\"ends\""},
        {"then/reason", "34"},
        {"then/says", "[]"}}},
      {"LD on, not listed, limited access",
       {},
       {"LD=Y", "MA=15", "MT=20"},
       "212-555-0199",
       {{"then/outcome", "\"limited access\""},
        {"then/says",
         "[{\"slot\":5,\"text\":\"slot 5\"},{\"slot\":6,\"text\":\"slot 6\"},"
         "{\"slot\":7,\"text\":\"slot 7\"}]"}}},
  });
}

TEST(VisitPath, TheMenuForALocalNumber) {
  // The whole entry as one JSON text, so the order of its members matters too. It says nothing to
  // the caller because the door is not built to hang up after the upgrade.
  const std::string callback_a =
      "{\"choice\":\"A\",\"number\":\"555-0123\",\"then\":{\"outcome\":\"callback\",\"dials\":"
      "\"555-0123\",\"level\":10,\"minutes\":30,\"reason\":200,\"meaning\":\"verified; the "
      "caller returns to the BBS\",\"says\":[]}}";
  // For 415-555-0123 the choices are the number alone, with "1-" before it, with "1-415-" before
  // it, and D, which calls nobody. The first is a local call and does not depend on LD. The second
  // and third need LD and a listed exchange: with 555 listed both are dialled, with only 556
  // listed both are refused. MA and MT turn those refusals into limited access. The ";" in the
  // last number is no dial character, so even the first choice is refused.
  expect_paths({
      {"LD off",
       {},
       {},
       "415-555-0123",
       {{"area_code_list", "\"local\""},
        {"menu/0", callback_a},
        {"menu/1/number", "\"1-555-0123\""},
        {"menu/1/then/reason", "8"},
        {"menu/1/then/says/0/slot", "8"},
        {"menu/2/number", "\"1-415-555-0123\""},
        {"menu/2/then/reason", "8"},
        {"menu/3/choice", "\"D\""},
        {"menu/3/then/reason", "2"}}},
      {"LD off, limited access",
       {},
       {"MA=15", "MT=20"},
       "415-555-0123",
       {{"menu/1/then/outcome", "\"limited access\""},
        {"menu/1/then/says/0", "{\"slot\":19,\"text\":\"slot 19\"}"},
        {"menu/2/then/says/0/slot", "19"}}},
      {"LD on, the exchange listed",
       {},
       {"LD=Y"},
       "415-555-0123",
       {{"menu/1/then/outcome", "\"callback\""},
        {"menu/1/then/dials", "\"1-555-0123\""},
        {"menu/1/then/reason", "210"},
        {"menu/2/then/dials", "\"1-415-555-0123\""}}},
      {"LD on, the exchange not listed",
       {{"RNExchng.LST", "556\r\n"}},
       {"LD=Y"},
       "415-555-0123",
       {{"menu/0/then/outcome", "\"callback\""},
        {"menu/1/then/reason", "8"},
        {"menu/2/then/reason", "8"}}},
      {"LD on, not listed, limited access",
       {{"RNExchng.LST", "556\r\n"}},
       {"LD=Y", "MA=15", "MT=20"},
       "415-555-0123",
       {{"menu/1/then/outcome", "\"limited access\""}, {"menu/1/then/says/0/slot", "5"}}},
      {"a number the modem may not be sent",
       {},
       {},
       "415-555-01;3",
       {{"menu/0/then/reason", "8"}, {"menu/0/then/why", "\"not only dial characters\""}}},
  });
}

TEST(VisitPath, AVerifiedLocalCallerWhenTheLineIsDropped) {
  Settings built_in;
  // Changes the end of the same local call that otherwise says nothing: the line is dropped, so
  // slot 3 is said first and the reason is another one.
  built_in.hang_up_after_upgrade = true;
  expect_paths({{"hang up after the upgrade",
                 {},
                 {},
                 "415-555-0123",
                 {{"menu/0/then/reason", "205"},
                  {"menu/0/then/says", "[{\"slot\":3,\"text\":\"slot 3\"}]"}}}},
               built_in);
}

// A door file's own phone is traced first, then each phone given, in order.
TEST(VisitPath, TheDoorFilesPhoneThenEachOneGiven) {
  Installation node;
  // Two phones besides the door file's make three visits, so index 3 must be missing.
  CheckResult r = node.check(Settings(), {}, {"602-555-0199", "212-555-0100"});
  EXPECT_EQ(at(r.report, "visits/0/from"), "\"door file\"");
  EXPECT_EQ(at(r.report, "visits/0/phone"), "\"415-555-0123\"");
  EXPECT_EQ(at(r.report, "visits/1/from"), "\"command line\"");
  EXPECT_EQ(at(r.report, "visits/2/phone"), "\"212-555-0100\"");
  EXPECT_EQ(at(r.report, "visits/3"), "missing");
}

// --- Nothing changes.

// Every branch that writes in a visit (a limited upgrade, the temporary log) is traced, and
// nothing under the node's directory changes.
TEST(InstallationCheck, WritesNoFile) {
  // The listed number makes the first phone given take the verified-list branch, while 212 is long
  // distance and the door file's caller goes through the menu, so the three visits cover different
  // branches.
  Installation node(Files{{"RNUser.LST", "602-555-0199, JANE DOE\r\n"}});
  Settings built_in;
  built_in.logging_enabled = true;
  built_in.skip_duplicate_check = false;
  // Taken after the fixture has written its files and before the check, so a difference can only
  // come from the check.
  const auto before = testing::tree_snapshot(node.dir.path());
  CheckResult r = node.check(built_in, {"MA=15", "MT=20"}, {"602-555-0199", "212-555-0199"});
  EXPECT_TRUE(r.door_would_run) << r.report.plain();
  // Shows that a branch which would write in a real visit was in fact traced; without it an
  // unchanged directory could just mean that nothing was run.
  EXPECT_EQ(at(r.report, "visits/0/menu/1/then/outcome"), "\"limited access\"");
  EXPECT_EQ(testing::tree_snapshot(node.dir.path()), before);
}

}  // namespace
}  // namespace tarvance

namespace tarvance {
namespace {

// --- Each finding, where it is: a fixture of a few files, the problems it gives (each root
// with its line, consequences in brackets), what the first problem guesses was meant, and the
// exit status.

struct FindingCase {
  const char* what;
  Files files;
  std::vector<std::string> args;
  std::string com1;  // "pty": the fixture's terminal
  // The full string that ids() gives; an empty one means that the row must give no problem at all.
  const char* ids;
  const char* did_you_mean;  // of the first problem; "" for none
  int exit_status;
};

std::string door_file_without(std::vector<int> gone, int keep = 33) {
  std::string out;
  const std::string all = sample_door_file();
  size_t from = 0;
  for (int n = 1; n <= keep; ++n) {
    const size_t end = all.find("\r\n", from) + 2;
    if (std::find(gone.begin(), gone.end(), n) == gone.end()) out += all.substr(from, end - from);
    // Moves on for a dropped line as well, so that n keeps counting the sample's lines and not
    // those written.
    from = end;
  }
  return out;
}

TEST(InstallationCheck, EachFindingWhereItIs) {
  // The sample has 33 lines: two more make 35, which is warned about, and six more make 39, which
  // is accepted just as 32 is.
  const std::string door = sample_door_file();
  // A lost or doubled line shifts all that follow, so it is one problem and the refused numbers
  // are its consequences. In the lists only the lines that can never match are named: "51O" with a
  // letter O is one, while "602 Phoenix" is good because its first three characters are read. "SL
  // = 20" arrives as three arguments and gives three problems, but the guess joins them as SL=20.
  // A network line is not tried, so it gives none.
  const FindingCase cases[] = {
      // The door file by its line count.
      {"a door file of 25 lines",
       {{"SFDOORS.DAT", door_file_without({}, 25)}},
       {},
       "pty",
       "door-file-lines-missing:26[door-file-phone-form:31]",
       "",
       3},
      {"a door file of 35 lines",
       {{"SFDOORS.DAT", door + "X\r\nY\r\n"}},
       {},
       "pty",
       "door-file-line-count",
       "",
       0},
      {"a door file of 39 lines",
       {{"SFDOORS.DAT", door + "0\r\nFALSE\r\n0\r\n4\r\n1016\r\n0\r\n"}},
       {},
       "pty",
       "",
       "",
       0},
      {"a door file of 32 lines", {{"SFDOORS.DAT", door_file_without({33})}}, {}, "pty", "", "", 0},
      {"a door file one line short",
       {{"SFDOORS.DAT", door_file_without({13})}},
       {},
       "pty",
       // Without the landmarks, only its symptoms: error 106 on lines 14, 16 and 20.
       "door-file-shifted:11[door-file-line-not-a-number:14 door-file-line-not-a-number:16 "
       "door-file-line-not-a-number:20]",
       "",
       1},
      {"a door file with a line too many",
       {{"SFDOORS.DAT", sample_door_file({{12, "0\r\n0"}})}},
       {},
       "pty",
       "door-file-shifted:11[door-file-line-not-a-number:20]",
       "",
       1},
      // List lines that can never match.
      {"RNBad.LST lines",
       {{"RNBad.LST", "; bar\r\n415 555 0123\r\n976 \r\n976\r\n415-555\r\n***-555-1212\r\n"}},
       {},
       "pty",
       "bad-list-line-never-matches:2 bad-list-line-never-matches:3",
       "415-555-0123",
       0},
      {"RNAreaCd.LST lines",
       {{"RNAreaCd.LST", "415\r\n51O\r\n(212)\r\n602 Phoenix\r\nall\r\n;\r\n\r\n"}},
       {},
       "pty",
       "area-code-line-never-matches:2 area-code-line-never-matches:3",
       "510",
       0},
      {"RNExchng.LST lines",
       {{"RNExchng.LST", "1-555\r\n 556\r\n555 downtown\r\nAll\r\n"}},
       {},
       "pty",
       "exchange-line-never-matches:1 exchange-line-never-matches:2",
       "555",
       0},
      {"an exchange that only the door file's caller shows",
       {{"SFDOORS.DAT", sample_door_file({{31, "415 5X5 0123"}})}, {"RNExchng.LST", "5X5\r\n"}},
       {},
       "pty",
       "door-file-phone-form:31",
       "",
       3},
      // The area-code list's first line, and the door file's caller.
      {"RNAreaCd.LST starting 1415",
       {{"RNAreaCd.LST", "1415\r\n602\r\n"}},
       {},
       "pty",
       "area-code-first-line-not-three-digits:1[door-file-caller-long-distance:1]",
       "415",
       3},
      {"the door file's caller long distance",
       {{"RNAreaCd.LST", "602\r\n"}},
       {},
       "pty",
       "door-file-caller-long-distance:1",
       "",
       0},
      {"RNAreaCd.LST that notes every caller local",
       {{"RNAreaCd.LST", ";\r\n"}},
       {},
       "pty",
       "",
       "",
       0},
      // The line.
      {"a device that is no terminal", {}, {}, "/dev/null", "line-not-a-terminal", "", 3},
      {"a device without /dev/", {}, {}, "ttyS0", "line-not-found", "/dev/ttyS0", 3},
      {"a URL with one slash", {}, {}, "rfc2217:/host:1", "line-not-found", "rfc2217://host:1", 3},
      {"COM1 for the line", {}, {}, "COM1", "line-not-found", "/dev/ttyS0", 3},
      {"a network line not tried", {}, {}, "rfc2217://127.0.0.1:1", "", "", 0},
      {"no line", {}, {}, "", "com-port-no-line", "", 3},
      // The door's own options.
      {"SL:20", {}, {"SL:20"}, "pty", "command-line-parameter", "SL=20", 1},
      {"SL = 20",
       {},
       {"SL", "=", "20"},
       "pty",
       "command-line-parameter command-line-parameter command-line-parameter",
       "SL=20",
       1},
      {"COM1= on the command line",
       {},
       {"COM1=/dev/ttyS0"},
       "pty",
       "command-line-parameter",
       "TARVANCE_COM1=/dev/ttyS0",
       1},
      {"VT=", {}, {"VT="}, "pty", "option-not-a-number", "", 3},
      {"LD=ON", {}, {"LD=ON"}, "pty", "ld-not-yes-or-no", "LD=Y", 0},
      {"LD=YES, LD=N and LD=", {}, {"LD=YES", "LD=N", "LD="}, "pty", "", "", 0},
      {"LX=Y", {}, {"LX=Y"}, "pty", "option-ignored", "LD=Y", 0},
      {"sx=20", {}, {"sx=20"}, "pty", "option-read-as-another", "", 0},
      {"DS=1 and HU=Y", {}, {"DS=1", "HU=Y"}, "pty", "", "", 0},
      // The settings file's keys.
      {"tarvance.conf keys",
       {{"tarvance.conf", "COM 1 = /dev/ttyS0\nLD = ON\nSL: 20\nTARVANCE_COM2=/dev/ttyS1\n"}},
       {},
       "pty",
       "settings-file-line:1 settings-file-line:2 settings-file-line:3 settings-file-line:4",
       "COM1 = /dev/ttyS0",
       1},
      // One fault, one problem.
      {"no MESSAGES.TXT", {{"MESSAGES.TXT", ""}}, {}, "pty", "messages-missing" kSixSlots, "", 1},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Installation node(c.files);
    node.com_lines[0] = c.com1 == "pty" ? node.modem.slave_path : c.com1;
    CheckResult r = node.check(Settings(), c.args);
    EXPECT_EQ(ids(r), c.ids) << r.report.plain();
    // Read from problem 0 alone, so with several problems the guess belongs to the first, and an
    // empty expectation means that no guess is offered.
    EXPECT_EQ(at(r.report, "problems/0/did_you_mean"),
              *c.did_you_mean == 0 ? "missing" : json_string(c.did_you_mean));
    EXPECT_EQ(r.exit_status, c.exit_status);
    // Ties the two results together: status 1 and a door that would not run must come as a pair,
    // while 0 and 3 both mean that it would.
    EXPECT_EQ(r.door_would_run, c.exit_status != 1);
  }
}

// Each problem that has a file names it as the host does, the data directory's paths with "/".
TEST(InstallationCheck, ProblemsNameTheirFileWithItsHostPath) {
  Installation node(Files{{"MESSAGES.TXT", ""}});
  // Names the node's own directory, so the files are the same ones but are now reached through
  // RNFiles, where the door joins names with a backslash.
  node.environment = {"RNFiles=" + node.dir.path()};
  CheckResult r = node.check();
  EXPECT_EQ(at(r.report, "problems/0/file"), json_string(node.dir.path() + "/MESSAGES.TXT"));
  // problems() escapes a backslash but keeps it visible, so one DOS separator in any top-level
  // problem's text would be found here.
  EXPECT_EQ(problems(r).find('\\'), std::string::npos) << problems(r);
}

}  // namespace
}  // namespace tarvance
