// Implementation details: the work directory is made (group rwx) when missing; it must lie on
// the spool's file system, or the move into the spool would be a copy that smsd could read
// half-written. link(2) puts the file into the spool only under a name that is free there, and
// the work copy is then removed. smsd's verdict is looked for every 500 ms in the event loop.

#include "phone/sms_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/event_loop.h"

namespace tarvance {

namespace {

// mkostemp makes its file readable by the owner alone, so this mode is set with fchmod, which the
// umask does not cut.
constexpr mode_t kFileMode = 0660;
constexpr int64_t kVerdictPollMs = 500;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

DeliveryReport failed(std::string detail) { return {Delivery::kFailed, std::move(detail)}; }

// Trailing slashes go first, or the last one would be taken for the separator:
// "/var/spool/sms/outgoing/" gives "/var/spool/sms", "/outgoing" gives "/", and a bare "outgoing"
// gives ".".
std::string parent_of(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

// A name that lstat cannot reach for whatever reason counts as absent; a dangling symbolic link
// counts as there.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Makes the directory's changed entries last through a crash, which fsync on the file alone does
// not promise. Failure is passed over: by then the message is already in the spool.
void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

// One byte goes out for each byte in, so a line break in the text becomes "?" and the body stays a
// single line. The length is not cut here.
std::string spool_file_text(const std::string& international, std::string_view text) {
  std::string body;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    body += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  return "To: " + international + "\n\n" + body + "\n";
}

DeliveryReport hand_to_spool(EventLoop& loop, const std::string& spool, const std::string& work,
                             const std::string& international, std::string_view text) {
  struct stat spool_st {}, work_st {};
  if (stat(spool.c_str(), &spool_st) != 0 || !S_ISDIR(spool_st.st_mode)) {
    return failed("SmsSpool " + spool + " is not a directory");
  }
  // EEXIST is let through because the directory is normally left from an earlier message; the stat
  // below then tells a directory from a file of that name.
  if (mkdir(work.c_str(), 0770) != 0 && errno != EEXIST) {
    return failed(system_error("SmsSpoolWork " + work));
  }
  if (stat(work.c_str(), &work_st) != 0 || !S_ISDIR(work_st.st_mode)) {
    return failed("SmsSpoolWork " + work + " is not a directory");
  }
  // link() cannot cross file systems, so this is settled before anything is written.
  if (work_st.st_dev != spool_st.st_dev) {
    return failed("SmsSpoolWork " + work + " is not on the file system of " + spool +
                  ": smsd could read a file half-written");
  }
  std::string name_template = work + "/tarvance.XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
  // NUL.
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed(system_error("a spool file in " + work));
  const std::string written(name.data());
  std::string content = spool_file_text(international, text);
  bool ok = fchmod(fd, kFileMode) == 0;
  // write() may take only part of the content, so `at` moves on by what was taken; a call broken
  // off by a signal is simply repeated.
  for (size_t at = 0; ok && at < content.size();) {
    ssize_t n = write(fd, content.data() + at, content.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // Made before close() and unlink(), either of which could change errno. A failing close() is
  // reported only when nothing failed earlier, so the first cause is the one told.
  std::string error = ok ? "" : system_error(written);
  if (close(fd) != 0 && ok) {
    ok = false;
    error = system_error(written);
  }
  std::fill(content.begin(), content.end(), '\0');
  if (!ok) {
    unlink(written.c_str());
    return failed(error);
  }
  const std::string base = written.substr(written.rfind('/') + 1);
  std::string target = spool + "/" + base;
  // link() refuses a taken name instead of replacing it. The first try is the plain name, the
  // second adds ".1", and the hundredth (n == 100) adds ".99"; if that is taken too, or the error
  // is another one, the message is given up and its work copy removed.
  for (int n = 1; link(written.c_str(), target.c_str()) != 0; ++n) {
    if (errno != EEXIST || n == 100) {
      error = system_error(target);
      unlink(written.c_str());
      return failed(error);
    }
    target = spool + "/" + base + "." + std::to_string(n);
  }
  unlink(written.c_str());
  sync_directory(spool);
  sync_directory(work);

  // Taken from `target`, not `base`, since a suffix may have been added and the verdict is looked
  // up under the final name.
  const std::string name_in_spool = target.substr(target.rfind('/') + 1);
  const std::string sent = parent_of(spool) + "/sent";
  const std::string failed_dir = parent_of(spool) + "/failed";
  DeliveryReport handed{Delivery::kHandedOn, "handed to smsd as " + target};
  // With neither directory there, no verdict could be seen, so the report goes back at once. One
  // of the two is enough to start watching.
  if (!exists(sent) && !exists(failed_dir)) return handed;
  const int64_t deadline = loop.now_us() + kSpoolResultWaitMs * 1000;
  while (loop.now_us() < deadline) {
    if (exists(sent + "/" + name_in_spool)) {
      return {Delivery::kDelivered, "smsd sent " + sent + "/" + name_in_spool};
    }
    if (exists(failed_dir + "/" + name_in_spool)) {
      return failed("smsd could not send it: " + failed_dir + "/" + name_in_spool);
    }
    // Waiting inside the event loop lets its other timers run meanwhile; min() keeps the last wait
    // from going past the deadline.
    loop.run_until(std::min(deadline, loop.now_us() + kVerdictPollMs * 1000));
  }
  // Still kHandedOn, not kFailed: the file stays in the spool, and smsd may take it after the door
  // has stopped watching.
  handed.detail += "; smsd has not sent it in " + std::to_string(kSpoolResultWaitMs / 1000) +
                   " seconds: it may still arrive";
  return handed;
}

}  // namespace tarvance
