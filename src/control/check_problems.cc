// Implementation details: the table's rows stand in the order of Finding, which a test holds
// it to, so a kind's row is found by its number. A problem's cause is looked for among all the
// problems of the check, not only those raised before it: the check finds a consequence (an
// empty message slot) before its cause is named (the data directory's name too long). Every
// consequence is listed under the problem at the top of its chain of causes, which the table's
// causes keep free of loops.

#include "control/check_problems.h"

#include <algorithm>

namespace tarvance {

namespace {

using enum Finding;
using enum Severity;

// The shared words of a line that cannot be used.
#define TARVANCE_NO_HARDWARE                                                                    \
  "the door would say \"No hardware for port {port}\", talk to the caller on the local screen " \
  "only and never call back"
// The literal is pasted in as the fix of four rows: no line at all, line not found, not a
// terminal, unusable. The rows for a line without access or with nothing listening have fixes of
// their own. Whoever raises one of the four must supply {com}, {for_node} and {variable} among the
// problem's values; {for_node} follows "tarvance.conf" without a blank, so its value must bring
// its own blank when it isn't empty.
#define TARVANCE_LINE_FIX                                                                    \
  "Set {com} in tarvance.conf{for_node}, or {variable}, to the modem's device (for example " \
  "/dev/ttyS0), readable and writable by the door's user, or to a running server's "         \
  "rfc2217://HOST:PORT or ip232://HOST:PORT, or to tarvance-frontend's rfc2217+unix:PATH."
// "The form expected" points at the entry's own "expected" text, so a row that uses this fix must
// not leave that field empty; the three list rows each fill it. Making a line a note works because
// the list checks skip a line whose first character is ";". The first line of RNAreaCd.LST is
// another matter: a ";" there makes every caller local, and area_code_list_faults starts at the
// second line.
#define TARVANCE_LIST_FIX \
  "Write the line in the form expected, or make it a note: a line that starts with \";\"."

// Each row gives the finding, its id, its severity, the problem, what was expected, the fix and,
// where there are some, the findings that can cause it. A new kind needs its row at the place its
// number has in Finding; a row put elsewhere shifts the later ones and gives them the wrong words
// and severity. Causes stand in order of preference: for a phone of the wrong form, a shifted door
// file is tried before one with lines missing. A cause may be milder than its consequence:
// kDataDirTooLong is kUnverified, yet it can cause kLogNotCreatable, which is kStops.
constexpr std::array kProblemKinds{
    // The door stops at start.
    ProblemKind{kSettingsFileUnreadable, "settings-file-unreadable", kStops,
                "{file} cannot be read ({error}): the door would stop at start.", "",
                "Give the door's user read access to the settings file (a regular file), or take "
                "it away."},
    ProblemKind{kSettingsFileLine, "settings-file-line", kStops,
                "{where}: {what}. The door would stop at start.", "",
                "Mend the line as tarvance.conf(5) describes it, or take it out."},
    ProblemKind{kCommandLineParameter, "command-line-parameter", kStops,
                "The door's command line holds {parameter}, which {why}: the door would say "
                "\"Command Line Parameter error\" and stop at start.",
                "KEY=VALUE without blanks: SL, VT, MA or MT with a number from -32768 to 32767, "
                "or LD=Y",
                "Give the door only its own options on its command line; the line behind a COM "
                "port goes in tarvance.conf or TARVANCE_COMn."},
    ProblemKind{kLimitedWithoutMinutes, "ma-without-mt", kStops,
                "MA is set without MT: the door would stop at start.", "",
                "Add MT= with the daily minutes of limited access, or leave MA out."},
    ProblemKind{kUnknownHost, "unknown-host", kStops,
                "TARVANCE_HOST names no host the door knows: it would stop at start.", "",
                "Set TARVANCE_HOST to spitfire or synchronet, or leave it unset."},
    ProblemKind{kNodeNumber, "sbbsnnum-not-a-node", kStops,
                "SBBSNNUM is not a node number: the door would stop at start.", "",
                "Leave SBBSNNUM as Synchronet sets it: the node's number."},
    ProblemKind{kLevelTooHighForSynchronet, "level-too-high-for-synchronet", kStops,
                "A level is too high for Synchronet: the door would stop at start.", "",
                "Keep SL and MA below 90, Synchronet's sysop levels."},
    ProblemKind{kDoorFilePathTooLong, "door-file-path-too-long", kStops,
                "The door file's path is too long for DOS: the door would stop at start.", "",
                "Map the door file's directory to a drive letter: TARVANCE_DRIVE_N=/that/dir "
                "TARVANCE_DOOR_FILE=N:\\SFDOORS.DAT."},
    ProblemKind{kLogNotCreatable,
                "log-not-creatable",
                kStops,
                "The door may not create {file}: it would stop at start.",
                "",
                "Give the door's user write access to the directory RNFiles names.",
                {kDataDirTooLong}},
    ProblemKind{kMessagesMissing,
                "messages-missing",
                kStops,
                "MESSAGES.TXT is not where the door looks for it, {file}: it would stop at "
                "start.",
                "",
                "Put MESSAGES.TXT in the directory RNFiles names (the current directory when it is "
                "unset), or point RNFiles at it.",
                {kDataDirTooLong}},
    ProblemKind{kMessagesUnreadable, "messages-unreadable", kStops,
                "{file} cannot be read: the door would stop at start.", "",
                "Give the door's user read access to MESSAGES.TXT (a regular file)."},
    ProblemKind{kNoSynchronetDropFile, "no-synchronet-drop-file", kStops,
                "There is no door file of this visit where Synchronet puts it ({places}): the "
                "door would stop at start.",
                "",
                "In SCFG give the door the BBS Drop File Type SpitFire (SFDOORS.DAT) and any Place "
                "Drop File In; run the check as Synchronet runs the door (SBBSNODE, SBBSCTRL and "
                "SBBSNNUM set, in the start-up directory), or set TARVANCE_DOOR_FILE to the "
                "file."},
    ProblemKind{kDoorFileMissing, "door-file-missing", kStops,
                "{file} is not there: the door would stop at start.", "",
                "Run the door in the node's directory, or set TARVANCE_DOOR_FILE to the door "
                "file's path."},
    ProblemKind{kDoorFileUnreadable, "door-file-unreadable", kStops,
                "{file} cannot be read: the door would stop at start.", "",
                "Give the door's user read access to the door file (a regular file)."},
    ProblemKind{kDoorFileNotANumber,
                "door-file-line-not-a-number",
                kStops,
                "Line {line} of the door file holds the {field}, and holds {text}: the door would "
                "stop at start with error 106 (invalid numeric format).",
                "a number from {min} to {max}",
                "Set the BBS to write the SpitFire door file (SFDOORS.DAT).",
                {kDoorFileShifted}},
    // The door runs, and callers are not verified.
    ProblemKind{kOptionNotANumber, "option-not-a-number", kUnverified,
                "The door's command line holds {parameter}, which holds no number: the door reads "
                "it as {key}=0.",
                "a number from -32768 to 32767", "Give {key} a number, for example {example}."},
    ProblemKind{kDataDirTooLong, "rnfiles-too-long", kUnverified, "{what}.", "",
                "Keep RNFiles to 51 characters or fewer, or map the directory to a drive letter: "
                "TARVANCE_DRIVE_R=/that/dir RNFiles=R:\\."},
    ProblemKind{kDoorFileShifted, "door-file-shifted", kUnverified,
                "The door file has {lines} lines, and {shift} ({evidence}): the door reads "
                "{fields} from the wrong lines.",
                "the 33 lines of SpitFire's layout (Synchronet writes 32, without line 33; some "
                "BBSes 39, six more after line 33)",
                "Set the BBS to write the SpitFire door file (SFDOORS.DAT) itself: a file "
                "written by a script of the BBS's, or mended by hand, has lost or gained a line."},
    ProblemKind{kDoorFileLinesMissing, "door-file-lines-missing", kUnverified,
                "The door file has {lines} lines and ends before line {next}: the door reads "
                "{fields} as empty.",
                "the 33 lines of SpitFire's layout (Synchronet writes 32, without line 33; some "
                "BBSes 39, six more after line 33)",
                "Set the BBS to write the SpitFire door file (SFDOORS.DAT)."},
    ProblemKind{kDoorFileSynchronetLayout, "synchronet-layout-spitfire-host", kUnverified,
                "The door file is laid out as Synchronet writes it, but the door takes its host "
                "for Spitfire (SBBSNODE and SBBSCTRL are not both set, and TARVANCE_HOST is not "
                "synchronet): Synchronet never reads SFDOORS.DAT back, so an upgrade would not "
                "reach the BBS.",
                "",
                "Run the check as Synchronet runs the door (SBBSNODE and SBBSCTRL set), or set "
                "TARVANCE_HOST=synchronet; and set Modify User Data to Yes in SCFG, so that the "
                "new level goes to Synchronet in MODUSER.DAT."},
    ProblemKind{kDoorFilePhoneForm,
                "door-file-phone-form",
                kUnverified,
                "The caller's phone in the door file, {phone}, is not written AAA-EEE-NNNN: the "
                "door takes the area code from its characters 1 to 3 (here {area_code}) and the "
                "exchange from 5 to 7 (here {exchange}).",
                "AAA-EEE-NNNN, for example 415-555-0123",
                "Have the BBS ask callers for their number as AAA-EEE-NNNN.",
                {kDoorFileShifted, kDoorFileLinesMissing}},
    ProblemKind{kComPortInvalid,
                "com-port-invalid",
                kUnverified,
                "The door file names COM port {port}: the door would say \"Invalid port number: "
                "{port}\" and talk to the caller on the local screen only.",
                "a port from 1 to 4",
                "Set the BBS to name the modem's port, COM1 to COM4, in "
                "the door file.",
                {kDoorFileShifted}},
    ProblemKind{kComPortNoLine,
                "com-port-no-line",
                kUnverified,
                "{com} has no line ({variable} is {unset}, {in_file}): " TARVANCE_NO_HARDWARE ".",
                "",
                TARVANCE_LINE_FIX,
                {kSettingsFileLine}},
    ProblemKind{kLineNotFound, "line-not-found", kUnverified,
                "{setting} is {name}, but {found}: " TARVANCE_NO_HARDWARE ".", "",
                TARVANCE_LINE_FIX},
    ProblemKind{kLineNoAccess, "line-no-access", kUnverified,
                "{setting} is {name}, but {found}: " TARVANCE_NO_HARDWARE ".", "",
                "Give the door's user read and write access to the device, most often by putting "
                "it in the device's group, or set {com} to another line."},
    ProblemKind{kLineNotATerminal, "line-not-a-terminal", kUnverified,
                "{setting} is {name}, but {found}: the door can set no speed on it and read no "
                "modem lines, and " TARVANCE_NO_HARDWARE ".",
                "a serial device, such as /dev/ttyS0 or /dev/ttyUSB0", TARVANCE_LINE_FIX},
    ProblemKind{kLineUnusable, "line-unusable", kUnverified,
                "{setting} is {name}, but {found}: " TARVANCE_NO_HARDWARE ".",
                "a device path, rfc2217://HOST:PORT, ip232://HOST:PORT or rfc2217+unix:PATH",
                TARVANCE_LINE_FIX},
    ProblemKind{
        kLineNotListening, "line-not-listening", kUnverified,
        "{setting} is {name}, but nothing answers there ({said}): " TARVANCE_NO_HARDWARE ".", "",
        "Start the server behind the line (the serial server, or tarvance-frontend for "
        "its lending socket), or set {com} to where it listens."},
    ProblemKind{kSessionSocket, "session-socket-no-session", kUnverified,
                "TARVANCE_SESSION_SOCKET names no caller's session ({error}): a front end that "
                "lends its modem only to the door of the call it relays, as tarvance-frontend "
                "does, would refuse the door.",
                "",
                "Set TARVANCE_SESSION_SOCKET to the caller's socket as the BBS hands it "
                "(Synchronet's %h, with the I/O method Socket), or leave it unset."},
    ProblemKind{kUserDataNotWritable, "moduser-not-writable", kUnverified,
                "The door may not create {file}: every upgrade would end with an error before the "
                "caller is told of it.",
                "", "Give the door's user write access to the door file's directory."},
    ProblemKind{kVerifiedListNotWritable, "verified-list-not-writable", kUnverified,
                "The door may not write {file}: every upgrade would end with an error after the "
                "new level was written.",
                "", "Give the door's user write access to RNUser.LST (or its directory)."},
    ProblemKind{kAreaCodeListMissing,
                "area-code-list-missing",
                kUnverified,
                "RNAreaCd.LST is not in the {where}, {file}: every visit would stop with "
                "\"RNAreaCd.LST not found.  Program halted.\"",
                "",
                "Create RNAreaCd.LST with the BBS's own area code on its first line (see "
                "examples/door/RNAreaCd.LST).",
                {kDataDirTooLong}},
    ProblemKind{kAreaCodeFirstLineNotANumber, "area-code-first-line-not-a-number", kUnverified,
                "The first line of RNAreaCd.LST, {text}, is not a number: every visit would stop "
                "with \"Bad first Listing in RNAREACD.LST - should be BBS Area Code.\"",
                "the BBS's own area code, three digits (for example 415)",
                "Put the BBS's own area code alone on the first line of RNAreaCd.LST."},
    ProblemKind{kAreaCodeFirstLineNotThreeDigits, "area-code-first-line-not-three-digits",
                kUnverified,
                "The first line of RNAreaCd.LST, {text}, is not three digits: the door reads its "
                "first three characters, {read}, as the BBS's own area code {code}, so every "
                "caller from the BBS's own area code is taken for long distance.",
                "the BBS's own area code, three digits (for example 415), at the start of the line",
                "Put the BBS's own area code alone on the first line of RNAreaCd.LST."},
    ProblemKind{kCommandTooLong, "command-too-long", kUnverified,
                "The command line has {length} characters: Synchronet keeps 100 and cuts the rest "
                "without a word, so it would run {kept}.",
                "",
                "Shorten the command: the door finds Synchronet's drop file by itself, and the "
                "line behind COM1 and the options may stand in tarvance.conf."},
    ProblemKind{kCommandUsesPercentF, "command-uses-percent-f", kUnverified,
                "The command line uses %f, which for the SpitFire drop file names XTRN.DAT in the "
                "node directory, not SFDOORS.DAT.",
                "",
                "Leave %f out (and TARVANCE_DOOR_FILE with it): the door finds SFDOORS.DAT where "
                "Synchronet puts it."},
    // The spoken code's voice modem and speech (for a caller on the BBS's connection).
    ProblemKind{kVoiceLineUnusable, "voice-line-unusable", kUnverified,
                "VoiceLine is {name}, but {found}: no code can be spoken to a caller's phone.",
                "a device path, rfc2217://HOST:PORT or ip232://HOST:PORT",
                "Set VoiceLine to the voice modem's own line (one that no COM port and no front "
                "end holds), or leave it empty for no spoken codes."},
    ProblemKind{kVoiceModemUnfit, "voice-modem-unfit", kUnverified,
                "The voice modem on {name} cannot speak a code: {problem}.", "",
                "Use a V.253 voice modem (AT+FCLASS=? lists 8) that offers 8-bit or 16-bit "
                "linear or u-law audio at 8000 samples a second (16-bit audio needs "
                "VoiceLineSpeed = 230400), or leave VoiceLine empty."},
    ProblemKind{kVoiceSpeechFails, "voice-speech-fails", kUnverified,
                "The speech of a spoken code cannot be made: {error}.", "",
                "Install espeak-ng-data, and set VoiceName to a voice that espeak-ng --voices "
                "lists and VoiceWordsPerMinute from 80 to 450."},
    // Callers are verified, but not as the set-up says.
    ProblemKind{kOptionReadAsAnother, "option-read-as-another", kWarning,
                "The door's command line holds {parameter}, which the door reads as {read_as}: "
                "of an option that starts with {letter} it looks at that letter alone.",
                "", "Write {read_as}, as the door reads it."},
    ProblemKind{kLongDistanceNotYesOrNo, "ld-not-yes-or-no", kWarning,
                "The door's command line holds {parameter}, which the door reads as LD off: it "
                "calls long-distance callers back only for a value that starts with Y.",
                "LD=Y, or LD=N", "Write LD=Y to call long-distance callers back, or leave LD out."},
    ProblemKind{kOptionIgnored, "option-ignored", kWarning,
                "The door's command line holds {parameter}, which the door ignores: of the "
                "options that start with {letter} it takes only {keys}.",
                "", "Write the option's full name: {keys}."},
    ProblemKind{kDoorFileLineCount, "door-file-line-count", kWarning,
                "The door file has {lines} lines, which no layout the door knows has; the fields "
                "the door uses are where it reads them, and {rest}.",
                "the 33 lines of SpitFire's layout (Synchronet writes 32, without line 33; some "
                "BBSes 39, six more after line 33)",
                "Set the BBS to write the SpitFire door file (SFDOORS.DAT)."},
    ProblemKind{kDoorFileCallerLongDistance,
                "door-file-caller-long-distance",
                kWarning,
                "The door file's caller, {phone}, would be taken for long distance: the area code "
                "{area_code} is not the one the first line of RNAreaCd.LST names ({code}), and "
                "{then}.",
                "",
                "When this caller is local, put the BBS's own area code alone on the first line "
                "of RNAreaCd.LST.",
                {kAreaCodeFirstLineNotThreeDigits}},
    ProblemKind{kPhoneForm, "phone-form", kWarning,
                "The phone {phone} (command line) is not written AAA-EEE-NNNN: the door takes the "
                "area code from its characters 1 to 3 (here {area_code}) and the exchange from 5 "
                "to 7 (here {exchange}).",
                "AAA-EEE-NNNN, for example 415-555-0123",
                "Have the BBS ask callers for their number as AAA-EEE-NNNN."},
    ProblemKind{kBadListLine, "bad-list-line-never-matches", kWarning,
                "Line {line} of RNBad.LST, {text}, can never match a caller's number: {why}. The "
                "number it means is called back.",
                "the start of a number written AAA-EEE-NNNN (for example 976, or 415-555), or "
                "***-EEE-NNNN for a local number in every area code",
                TARVANCE_LIST_FIX},
    ProblemKind{kAreaCodeListLine, "area-code-line-never-matches", kWarning,
                "Line {line} of RNAreaCd.LST, {text}, can never match an area code: the door "
                "compares its first three characters, {read}, with the caller's area code written "
                "without leading zeros, or with ALL.",
                "an area code of three digits (for example 510), or ALL", TARVANCE_LIST_FIX},
    ProblemKind{kExchangeListLine, "exchange-line-never-matches", kWarning,
                "Line {line} of RNExchng.LST, {text}, can never match an exchange: the door "
                "compares its first three characters, {read}, with characters 5 to 7 of the "
                "caller's phone, or with ALL.",
                "an exchange of three digits (for example 555), or ALL", TARVANCE_LIST_FIX},
    ProblemKind{kMessageSlotEmpty,
                "message-slot-empty",
                kWarning,
                "Message slot {slot} is empty, and the door says it {where}: the caller would "
                "read an empty line.",
                "",
                "Write slot {slot} in MESSAGES.TXT: of the lines that do not start with \";\", it "
                "is number {slot}.",
                {kMessagesMissing, kMessagesUnreadable}},
};

#undef TARVANCE_NO_HARDWARE
#undef TARVANCE_LINE_FIX
#undef TARVANCE_LIST_FIX

}  // namespace

// The span looks into a table of static storage, so it stays valid for the whole run and the
// caller has nothing to free. Its index is one less than the finding's number.
std::span<const ProblemKind> problem_kinds() { return kProblemKinds; }

// The finding must be one that has a row. Finding::kNothing only ends a list of causes and must
// not be passed here, which is why cause_of leaves its loop before using it.
const ProblemKind& problem_kind(Finding finding) {
  // Numbers start at 1 and rows at 0: kSettingsFileUnreadable is number 1 and sits in row 0. The
  // index is not range-checked, so a number of 0 would wrap around to a huge index instead of
  // giving an error.
  return kProblemKinds[static_cast<size_t>(finding) - 1];
}

// The statuses do not rise with the severity: kUnverified gives 3 and the graver kStops gives 1.
// Severities must therefore be compared before they are turned into statuses, as worst() does. A
// check that found nothing also ends with 0, because worst() gives kWarning for an empty list.
int exit_status(Severity worst) {
  switch (worst) {
    case Severity::kWarning: return 0;
    case Severity::kUnverified: return 3;
    case Severity::kStops: return 1;
  }
  // Reached only by a value that is none of the three enumerators; it then counts as a failure,
  // not as success. With no default in the switch, a compiler that warns of unhandled enumerators
  // can point here when a severity is added.
  return 1;
}

// The words are string literals, so the view outlives the call. They are what problem_facts writes
// under "severity", and changing one changes the report.
std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::kWarning: return "warning";
    case Severity::kUnverified: return "unverified";
    case Severity::kStops: return "stops";
  }
  return "";
}

// Puts the problem's values where the text has their names in braces: with com = COM1, "{com} has
// no line" becomes "COM1 has no line". The text is read once from left to right and an inserted
// value is not searched again, so a file name or a settings line that itself holds braces comes
// out as it was written.
std::string fill_in(std::string_view text, const ProblemValues& values) {
  std::string out;
  // Each round takes off the text up to and including one closing brace, so the loop ends even
  // when a name is unknown.
  while (!text.empty()) {
    const size_t open = text.find('{');
    // The search for "}" begins at the "{", which leaves a stray "}" before it as plain text.
    // Without a "{", close takes the same npos, so the one test below covers both a text with no
    // placeholder left and a brace that is never closed.
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out += text.substr(0, open);
    // Both braces are left out of the name: in "{com} is", open is 0 and close is 4, which gives
    // the 3 characters from index 1.
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // The names are matched exactly, case and blanks included. Should a name be there twice, the
    // first pair counts.
    auto value =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (value != values.end()) {
      out += value->second;
    } else {
      // A name without a value stays in the text, braces and all, so a value the raiser forgot
      // shows in the report instead of leaving a gap in the sentence.
      out += text.substr(open, close - open + 1);
    }
    // The 1 takes the closing brace along. In "Line {line} of", close is 10, so 11 characters go
    // and " of" remains for the next round.
    text.remove_prefix(close + 1);
  }
  // What is left has no complete placeholder: the tail after the last one, the whole text when it
  // had none, or a part with an unclosed "{", which is copied as it stands.
  return out += text;
}

// Looks at consequences as well as causes and ignores the subject: one COM port's problem answers
// for the kind as a whole.
bool CheckProblems::any(Finding finding) const {
  return std::any_of(problems_.begin(), problems_.end(),
                     [&](const Problem& p) { return p.finding == finding; });
}

// Consequences count too, though facts() lists them below their cause. When RNFiles is too long
// (kUnverified) and the log therefore cannot be created (kStops), the answer is kStops, which a
// look at the top entries alone would miss.
Severity CheckProblems::worst() const {
  // The mildest value is the starting point, so an empty list and a list of mere warnings give the
  // same answer.
  Severity worst = Severity::kWarning;
  // std::max compares the enumerators by their numbers, so Severity must be declared from the
  // mildest to the gravest; reordering it would change the result without an error.
  for (const Problem& p : problems_) worst = std::max(worst, problem_kind(p.finding).severity);
  return worst;
}

size_t CheckProblems::cause_of(size_t i) const {
  // One round climbs one step. The round that finds no cause leaves found false, and that ends the
  // climb.
  for (bool found = true; found;) {
    found = false;
    // Taken anew in each round, because i has moved: the next step needs the causes and the
    // subject of the problem just reached, not those of the one the climb began with.
    const Problem& p = problems_[i];
    for (Finding cause : problem_kind(p.finding).caused_by) {
      // A row with fewer causes than there is room for has kNothing in the rest, so the first one
      // ends the list.
      if (cause == Finding::kNothing) break;
      // The first match in the order of raising wins, so a consequence with several possible
      // causes of one kind goes under the earliest.
      for (size_t j = 0; j < problems_.size() && !found; ++j) {
        const Problem& c = problems_[j];
        // A cause without a subject explains every problem its kind can cause; one with a subject
        // explains only those about the same thing. If a settings line's problem has the subject
        // COM1, it takes in a missing line of COM1 but not one of COM2, which stays an entry of
        // its own.
        if (j != i && c.finding == cause && (c.subject.empty() || c.subject == p.subject)) {
          i = j;
          found = true;
        }
      }
      if (found) break;
    }
  }
  return i;
}

// Makes one entry of the report from the problem's row and its own values. A field with nothing to
// say is left out rather than written empty, so a reader of the entry must not count on "file",
// "line", "expected", "did_you_mean" or "fix" being there.
Fact CheckProblems::problem_facts(const Problem& p, bool with_fix) const {
  const ProblemKind& kind = problem_kind(p.finding);
  Fact facts = Fact::object()
                   .add("id", std::string(kind.id))
                   .add("severity", std::string(severity_name(kind.severity)));
  if (!p.file.empty()) facts.add("file", Fact::host_text(p.file));
  // Lines are counted from 1, so 0 means that the problem belongs to no particular line.
  if (p.line > 0) facts.add("line", p.line);
  facts.add("problem", fill_in(kind.problem, p.values));
  // The expected form can hold placeholders as well: "a number from {min} to {max}" takes its
  // range from the same values as the problem's text.
  if (!kind.expected.empty()) facts.add("expected", fill_in(kind.expected, p.values));
  // The functions that guess what was meant give an empty string when they are not sure, and then
  // no guess is shown.
  if (!p.did_you_mean.empty()) facts.add("did_you_mean", Fact::host_text(p.did_you_mean));
  // Left out for a consequence, where the advice that helps is the one its cause's entry gives.
  if (with_fix) facts.add("fix", fill_in(kind.fix, p.values));
  return facts;
}

// Builds the report as a list of root causes in the order they were raised, each with all that
// follows from it. Chains are flattened: with a data directory's name too long, the missing
// MESSAGES.TXT and the empty slots it leads to stand side by side in one list of consequences.
// Without problems the list is empty.
Fact CheckProblems::facts() const {
  // roots runs parallel to problems_: roots[i] is the index of the problem under which problem i
  // is listed, and a problem with roots[i] == i is an entry of its own. Working it out beforehand
  // lets the loops below compare indexes instead of climbing the causes again for every pair.
  std::vector<size_t> roots(problems_.size());
  for (size_t i = 0; i < problems_.size(); ++i) roots[i] = cause_of(i);
  Fact list = Fact::list();
  for (size_t i = 0; i < problems_.size(); ++i) {
    // A consequence is passed over here and written in its root's turn, wherever that comes. Since
    // cause_of ends at a problem with no further cause, each root has a turn of its own and no
    // problem is lost.
    if (roots[i] != i) continue;
    Fact facts = problem_facts(problems_[i], true);
    Fact consequences = Fact::list();
    for (size_t j = 0; j < problems_.size(); ++j) {
      // A root is its own root, so without j != i it would be listed among its own consequences.
      // The search covers the whole list from 0, as a consequence may have been raised before its
      // cause.
      if (j != i && roots[j] == i) consequences.push(problem_facts(problems_[j], false));
    }
    // The key is there only when something follows from the problem, so a lone problem has no
    // empty list.
    if (!consequences.items().empty()) facts.add("consequences", consequences);
    list.push(facts);
  }
  return list;
}

}  // namespace tarvance
