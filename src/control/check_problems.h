#pragma once
// What `tarvance --check` can find wrong, in one table: every kind of problem with its id (a
// stable name that scripts rely on), its severity (which gives the check's exit status), what it
// says, what was expected, its fix, and the kinds of problem it may be a consequence of. The
// check raises a problem by its kind, with the values its words name and the file and line it
// is in; a problem that follows from another one the check raised is folded under it, so one
// fault is one problem. Adding a finding is one row here and one raise where it is found.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/check_report.h"

namespace tarvance {

/// How bad a problem is, from the least. The worst one the check finds gives its exit status.
enum class Severity : uint8_t {
  kWarning,     // callers are verified, but not as the set-up says ("warning", exit status 0)
  kUnverified,  // the door runs, but callers are kept from being verified ("unverified", 3)
  kStops,       // the door stops at start ("stops", 1)
};

/// The check's exit status when `worst` is the worst problem found: 0, 3 or 1.
int exit_status(Severity worst);
/// The severity as the report names it: "warning", "unverified" or "stops".
std::string_view severity_name(Severity severity);

/// The kinds of problem, one for each row of kProblemKinds.
enum class Finding : uint8_t {
  kNothing,  // no finding: ends a row's list of causes
  // The door stops at start.
  kSettingsFileUnreadable,
  kSettingsFileLine,
  kCommandLineParameter,
  kLimitedWithoutMinutes,
  kUnknownHost,
  kNodeNumber,
  kLevelTooHighForSynchronet,
  kDoorFilePathTooLong,
  kLogNotCreatable,
  kMessagesMissing,
  kMessagesUnreadable,
  kNoSynchronetDropFile,
  kDoorFileMissing,
  kDoorFileUnreadable,
  kDoorFileNotANumber,
  // The door runs, and callers are not verified.
  kOptionNotANumber,
  kDataDirTooLong,
  kDoorFileShifted,
  kDoorFileLinesMissing,
  kDoorFileSynchronetLayout,
  kDoorFilePhoneForm,
  kComPortInvalid,
  kComPortNoLine,
  kLineNotFound,
  kLineNoAccess,
  kLineNotATerminal,
  kLineUnusable,
  kLineNotListening,
  kSessionSocket,
  kUserDataNotWritable,
  kVerifiedListNotWritable,
  kAreaCodeListMissing,
  kAreaCodeFirstLineNotANumber,
  kAreaCodeFirstLineNotThreeDigits,
  kCommandTooLong,
  kCommandUsesPercentF,
  kVoiceLineUnusable,
  kVoiceModemUnfit,
  kVoiceSpeechFails,
  // Callers are verified, but not as the set-up says.
  kOptionReadAsAnother,
  kLongDistanceNotYesOrNo,
  kOptionIgnored,
  kDoorFileLineCount,
  kDoorFileCallerLongDistance,
  kPhoneForm,
  kBadListLine,
  kAreaCodeListLine,
  kExchangeListLine,
  kMessageSlotEmpty,
};

/// One row of the table. The texts name a problem's values as {NAME}.
struct ProblemKind {
  Finding finding;
  /// Short, kebab-case and stable: scripts read it from --json.
  std::string_view id;
  Severity severity;
  /// What is wrong and what the door would do.
  std::string_view problem;
  /// What the line should hold; empty when the problem says it.
  std::string_view expected;
  std::string_view fix;
  /// The kinds this one may follow from (kNothing ends the list): raised where one of them was
  /// raised about the same subject (or about everything), it is that one's consequence.
  std::array<Finding, 3> caused_by = {};
};

/// Every row, in the order of Finding.
std::span<const ProblemKind> problem_kinds();

/// The row of `finding`.
const ProblemKind& problem_kind(Finding finding);

/// The words for a row's {NAME}s.
using ProblemValues = std::vector<std::pair<std::string_view, std::string>>;

/// One problem the check found: Problem(kind, values), then where it is, what it is about and
/// what was meant where the check knows.
struct Problem {
  Problem() = default;
  explicit Problem(Finding kind, ProblemValues words = {})
      : finding(kind), values(std::move(words)) {}
  Problem& at(std::string in_file, int at_line = 0) {
    file = std::move(in_file);
    line = at_line;
    return *this;
  }
  Problem& about(std::string what) {
    subject = std::move(what);
    return *this;
  }
  Problem& meant(std::string guess) {
    did_you_mean = std::move(guess);
    return *this;
  }

  Finding finding = Finding::kNothing;
  ProblemValues values;
  /// The file it is in, as the host names it, and its line there; empty and 0 for none.
  std::string file;
  int line = 0;
  /// What it is about ("door file", "MESSAGES.TXT", "COM1"), for the folding; empty for a
  /// problem that may be the cause of any of the kinds that follow from its kind.
  std::string subject;
  /// The line as it was probably meant; empty when no guess is sure enough.
  std::string did_you_mean;
};

/// `text` with each {NAME} replaced by its value; a name without a value is left as it is.
std::string fill_in(std::string_view text, const ProblemValues& values);

/// The problems of one check, in the order raised.
class CheckProblems {
 public:
  void raise(Problem problem) { problems_.push_back(std::move(problem)); }
  bool any(Finding finding) const;
  /// The worst severity among them; kWarning when there is none.
  Severity worst() const;
  bool empty() const { return problems_.empty(); }
  /// The report's list: each problem that follows from no other, in the order raised, with
  /// what follows from it under "consequences".
  Fact facts() const;

 private:
  /// The index of the problem that `i` is a consequence of, or `i` itself.
  size_t cause_of(size_t i) const;
  Fact problem_facts(const Problem& p, bool with_fix) const;

  std::vector<Problem> problems_;
};

}  // namespace tarvance
