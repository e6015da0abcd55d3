// Implementation details: the lock is flock(2) on RNCodes.LCK, taken without blocking and
// tried again every 50 ms in the event loop, for up to kCountsLockWaitMs: a node never sleeps
// outside the loop, and a node that died holding it gave it up when its descriptor closed. The
// counts are then read, changed and written as RNCodes.NEW, synced, renamed over RNCodes.DAT,
// and the directory synced, so that the rename itself survives a crash. The new file takes
// the mode of the old one (or rw for the owner and group), so that every node's user can read
// and replace it.

#include "phone/code_limits.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/event_loop.h"

namespace tarvance {

namespace {

// Lies in the same directory as the counts file, because rename replaces a file in one step only
// within one filesystem. One fixed name serves all nodes, since it is written only under the lock.
constexpr const char* kNewName = "RNCodes.NEW";
constexpr int64_t kLockRetryMs = 50;
// The most events kept: far more than a day of any BBS's codes; the oldest go first.
constexpr size_t kMaxEvents = 20000;

// Reads errno, so it must run straight after the failing call, before a close or unlink can change
// it.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take only part of the text or be interrupted by a signal, so the loop goes on from the
// first byte not yet written. A return of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool is_number(const std::string& s) {
  return !s.empty() && s.size() <= 20 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// An event counts while it is less than 24 hours old: with now_s 200000, one at 113600 is out and
// one at 113601 is in. Events up to a day ahead count too, so a clock set back a little does not
// forget recent codes.
CodeCounts count_codes(const std::vector<CodeEvent>& events, const std::string& number,
                       int32_t user, int64_t now_s) {
  CodeCounts c;
  int wrong_number = 0, wrong_user = 0;
  for (const CodeEvent& e : events) {
    if (e.at_s <= now_s - kCodeDayS || e.at_s > now_s + kCodeDayS) continue;
    if (e.kind == 'S') {
      ++c.sent_by_bbs;
      if (e.number == number) {
        ++c.sent_to_number;
        c.last_to_number_s = std::max(c.last_to_number_s, e.at_s);
      }
      if (e.user == user) ++c.sent_to_user;
    } else if (e.kind == 'W') {
      if (e.number == number) ++wrong_number;
      if (e.user == user) ++wrong_user;
    }
  }
  // The larger count, not the sum: an entry that matches both number and user raises both
  // counters, and a sum would count it twice.
  c.wrong_entries = std::max(wrong_number, wrong_user);
  return c;
}

// The first limit that matches gives the reason, so wrong entries outrank the spacing, and the
// spacing outranks the daily caps. A last code at 1000 refuses until 1599 and no longer at 1600.
// The caps compare with >=, so a cap of 0 refuses every code.
CodeRefusal refusal_for(const CodeCounts& c, const CodeLimitSettings& limits, int64_t now_s) {
  if (c.wrong_entries >= kWrongCodesAllowed) return CodeRefusal::kWrongEntries;
  if (c.last_to_number_s >= 0 && now_s - c.last_to_number_s < kCodeSpacingS) {
    return CodeRefusal::kRecent;
  }
  if (c.sent_to_number >= limits.per_number_day) return CodeRefusal::kNumberDay;
  if (c.sent_to_user >= limits.per_user_day) return CodeRefusal::kUserDay;
  if (c.sent_by_bbs >= limits.per_bbs_day) return CodeRefusal::kBbsDay;
  return CodeRefusal::kNone;
}

const char* refusal_words(CodeRefusal refusal) {
  switch (refusal) {
    case CodeRefusal::kNone: return "a code may be sent";
    case CodeRefusal::kRecent: return "the number had a code less than 10 minutes ago";
    case CodeRefusal::kNumberDay: return "the number has had its codes for 24 hours";
    case CodeRefusal::kUserDay: return "the user has had their codes for 24 hours";
    case CodeRefusal::kBbsDay: return "the BBS has sent its codes for 24 hours (CodesPerDay)";
    case CodeRefusal::kWrongEntries: return "three wrong codes were typed in 24 hours";
  }
  return "";
}

bool read_code_events(const std::string& path, std::vector<CodeEvent>& events,
                      std::string& error) {
  events.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // No file yet means no events, which is a success with an empty list.
    if (errno == ENOENT) return true;
    error = system_error(path);
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = system_error(path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CodeEvent e;
    std::string kind, extra;
    // A fifth field, a missing one or a value too large for its type makes the line no event. It
    // is skipped, and the next rewrite drops it from the file.
    if (!(fields >> kind >> e.at_s >> e.number >> e.user) || (fields >> extra)) continue;
    if ((kind != "S" && kind != "W") || !is_number(e.number)) continue;
    e.kind = kind[0];
    events.push_back(std::move(e));
  }
  if (in.bad()) {
    error = system_error(path);
    return false;
  }
  return true;
}

std::string code_events_text(const std::vector<CodeEvent>& events, int64_t now_s) {
  std::vector<const CodeEvent*> kept;
  for (const CodeEvent& e : events) {
    if (e.at_s > now_s - kCodeDayS) kept.push_back(&e);
  }
  // New events are appended at the end, so skipping from the front drops the oldest: 20003 kept
  // events skip 3.
  const size_t skip = kept.size() > kMaxEvents ? kept.size() - kMaxEvents : 0;
  std::string text;
  for (size_t i = skip; i < kept.size(); ++i) {
    const CodeEvent& e = *kept[i];
    text += std::string(1, e.kind) + " " + std::to_string(e.at_s) + " " + e.number + " " +
            std::to_string(e.user) + "\n";
  }
  return text;
}

CodeLimits::CodeLimits(EventLoop& loop, std::string directory, CodeLimitSettings limits)
    : loop_(loop), directory_(std::move(directory)), limits_(limits) {}

// Runs read, work and write as one step under the lock. Work is not called when the lock or the
// read fails, so the caller's results then stay unset. The file is rewritten only if work returns
// true and sets changed.
bool CodeLimits::with_lock(
    const std::function<bool(std::vector<CodeEvent>&, bool& changed)>& work, int64_t now_s,
    std::string& error) {
  const std::string lock_path = directory_ + "/" + kCodeCountsLockName;
  // The lock sits on its own file because the rename gives the counts file a new inode, and a lock
  // on the old one would no longer exclude anyone. O_CLOEXEC keeps a started program from
  // inheriting the descriptor and holding the lock on.
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
  if (lock < 0) {
    error = system_error(lock_path);
    return false;
  }
  const int64_t give_up_us = loop_.now_us() + kCountsLockWaitMs * 1000;
  while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || loop_.now_us() >= give_up_us) {
      error = errno == EWOULDBLOCK ? lock_path + " is held by another node for more than " +
                                         std::to_string(kCountsLockWaitMs / 1000) + " seconds"
                                   : system_error(lock_path);
      close(lock);
      return false;
    }
    // Other handlers of the loop run during this wait.
    loop_.run_until(loop_.now_us() + kLockRetryMs * 1000);
  }
  std::vector<CodeEvent> events;
  bool changed = false;
  bool ok = read_code_events(file_path(), events, error) && work(events, changed);
  if (ok && changed) {
    const std::string fresh = directory_ + "/" + kNewName;
    struct stat old {};
    const mode_t mode = stat(file_path().c_str(), &old) == 0 ? (old.st_mode & 0666) : 0660;
    // O_TRUNC clears what a crashed node left behind. The umask can narrow the mode given to open
    // (0660 under 022 becomes 0640), so fchmod sets it again.
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    ok = fd >= 0 && fchmod(fd, mode) == 0 && write_all(fd, code_events_text(events, now_s)) &&
         fsync(fd) == 0;
    if (!ok) error = system_error(fresh);
    // A failed close also counts as a failed write, but an earlier error keeps its message.
    if (fd >= 0 && close(fd) != 0 && ok) {
      ok = false;
      error = system_error(fresh);
    }
    if (ok && rename(fresh.c_str(), file_path().c_str()) != 0) {
      ok = false;
      error = system_error(file_path());
    }
    if (!ok) {
      unlink(fresh.c_str());
    } else if (int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  close(lock);  // gives up the lock
  return ok;
}

// Check and count share one hold of the lock, so two nodes cannot both take the last code of a
// cap. A refusal still returns true and writes nothing, so callers must look at both the result
// and refusal.
bool CodeLimits::take_send(const std::string& number, int32_t user, int64_t now_s,
                           CodeRefusal& refusal, CodeCounts& counts, std::string& error) {
  return with_lock(
      [&](std::vector<CodeEvent>& events, bool& changed) {
        counts = count_codes(events, number, user, now_s);
        refusal = refusal_for(counts, limits_, now_s);
        if (refusal == CodeRefusal::kNone) {
          events.push_back({'S', now_s, number, user});
          changed = true;
        }
        return true;
      },
      now_s, error);
}

bool CodeLimits::add_wrong_entry(const std::string& number, int32_t user, int64_t now_s,
                                 int& wrong, std::string& error) {
  return with_lock(
      [&](std::vector<CodeEvent>& events, bool& changed) {
        // Added before counting, so that wrong includes this entry.
        events.push_back({'W', now_s, number, user});
        changed = true;
        wrong = count_codes(events, number, user, now_s).wrong_entries;
        return true;
      },
      now_s, error);
}

// Needs no lock: the file is replaced whole by rename, so a reader sees either the old counts or
// the new.
bool CodeLimits::read_counts(const std::string& number, int32_t user, int64_t now_s,
                             CodeCounts& counts, std::string& error) const {
  std::vector<CodeEvent> events;
  if (!read_code_events(file_path(), events, error)) return false;
  counts = count_codes(events, number, user, now_s);
  return true;
}

}  // namespace tarvance
