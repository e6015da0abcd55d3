#pragma once
// The limits on one-time codes that every way shares, because a door that sends texts or
// places calls is a target for toll fraud and for harassing strangers: per number at most one
// code in 10 minutes and CodesPerNumber in 24 hours, per BBS user (the door file's user number)
// CodesPerUser in 24 hours, for the whole BBS CodesPerDay in 24 hours, and a caller who has
// typed three wrong codes in 24 hours (for their user or for their number, across visits)
// gets no new code. A new code never clears a wrong entry.
//
// The counts live in one small file in the door's data directory (RNCodes.DAT), read and
// written by every node under an exclusive lock on a file beside it (RNCodes.LCK), and
// replaced whole through a fresh file that is synced and renamed over it, so that a crash
// leaves the old counts or the new, never half of either. Each line is one event:
//
//   S <unix seconds> <international number> <user number>     a code sent
//   W <unix seconds> <international number> <user number>     a wrong code typed
//
// Events older than 24 hours are dropped when the file is written. Times are the wall clock's,
// since the windows reach across visits; the visit's own limits run on the tick timer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "phone/code_settings.h"

namespace tarvance {

class EventLoop;

/// The counts file's and its lock's names, in the data directory.
inline constexpr const char* kCodeCountsFileName = "RNCodes.DAT";
inline constexpr const char* kCodeCountsLockName = "RNCodes.LCK";
/// The window of the daily limits, and the least time between two codes to one number.
inline constexpr int64_t kCodeDayS = 24 * 60 * 60;
inline constexpr int64_t kCodeSpacingS = 10 * 60;
/// Wrong codes, in 24 hours, that end a visit and refuse a new code.
inline constexpr int kWrongCodesAllowed = 3;
/// How long a node waits for another to finish with the counts.
inline constexpr int64_t kCountsLockWaitMs = 10000;

/// Why a code may not be sent now.
enum class CodeRefusal {
  kNone,
  kRecent,        // a code went to this number less than 10 minutes ago
  kNumberDay,     // the number has had its codes for 24 hours
  kUserDay,       // the user has
  kBbsDay,        // the BBS has sent its daily cap
  kWrongEntries,  // three wrong codes in 24 hours for this user or number
};

/// What the counts file says for a moment (for a refusal, a visit and --check).
struct CodeCounts {
  int sent_to_number = 0;      // in the last 24 hours
  int sent_to_user = 0;
  int sent_by_bbs = 0;
  int wrong_entries = 0;       // for the user or the number, whichever has more
  int64_t last_to_number_s = -1;  // when the number's last code went; -1: none in 24 hours
};

struct CodeEvent {
  char kind = 'S';  // 'S' sent, 'W' wrong
  int64_t at_s = 0;
  std::string number;
  int32_t user = 0;
};

/// The counts for `number` and `user` at `now_s` among `events`.
CodeCounts count_codes(const std::vector<CodeEvent>& events, const std::string& number,
                       int32_t user, int64_t now_s);
/// The refusal the limits give those counts at `now_s`; kNone when a code may go.
CodeRefusal refusal_for(const CodeCounts& counts, const CodeLimitSettings& limits, int64_t now_s);
/// The words for the sysop's screen and the log: "the number had a code less than 10 minutes
/// ago".
const char* refusal_words(CodeRefusal refusal);

class CodeLimits {
 public:
  /// The counts file and its lock in the host directory `directory`.
  CodeLimits(EventLoop& loop, std::string directory, CodeLimitSettings limits);

  /// Under the lock: whether a code may go to `number` for `user` at `now_s`, and when it may,
  /// the send counted at once (a code that then fails to arrive still counted, as the BBS's
  /// line or SIM was used). False with the reason in `error` when the counts cannot be read or
  /// written (no code is then sent); `counts` holds what they were before this send.
  bool take_send(const std::string& number, int32_t user, int64_t now_s, CodeRefusal& refusal,
                 CodeCounts& counts, std::string& error);
  /// Under the lock: counts one wrong code and gives the wrong entries for the user or the
  /// number in 24 hours, this one included. False with the reason in `error`.
  bool add_wrong_entry(const std::string& number, int32_t user, int64_t now_s, int& wrong,
                       std::string& error);
  /// The counts as they stand, read without changing them (for --check). False with the
  /// reason in `error` when the file cannot be read.
  bool read_counts(const std::string& number, int32_t user, int64_t now_s, CodeCounts& counts,
                   std::string& error) const;

  std::string file_path() const { return directory_ + "/" + kCodeCountsFileName; }

 private:
  bool with_lock(const std::function<bool(std::vector<CodeEvent>&, bool& changed)>& work,
                 int64_t now_s, std::string& error);

  EventLoop& loop_;
  std::string directory_;
  CodeLimitSettings limits_;
};

/// The events a counts file holds (a line that is not an event is skipped). False with the
/// reason in `error` when the file exists and cannot be read.
bool read_code_events(const std::string& path, std::vector<CodeEvent>& events, std::string& error);
/// The file's text for `events`, those before `now_s` minus 24 hours left out.
std::string code_events_text(const std::vector<CodeEvent>& events, int64_t now_s);

}  // namespace tarvance
