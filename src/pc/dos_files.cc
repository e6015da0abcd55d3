// Implementation details: a DOS handle is an index into a small table of host descriptors. A
// path is resolved one name at a time: the name as spelled if the directory has it, otherwise
// the first entry (in sorted order) that equals it ignoring ASCII case. Locks are flock() locks,
// which belong to the open file, so two opens of one file conflict even inside one process, and
// they go when the descriptor is closed (or the process dies). A lock that another program
// holds is retried inside the event loop, first after 1 ms and then less often, never by
// spinning. Reads are served from a piece of the file read ahead; a write or a seek first puts
// the host descriptor back where the program stands.
//
// Every open is made with O_NOFOLLOW: a symlink is met as an error, checked, and followed by
// hand when it may be, so the check and the open can never see two different links. A
// replacement is written to a fresh file beside its target, flushed with fsync and renamed over
// the target, then the directory is flushed, so a crash or a full disk at any moment leaves the
// old file or the whole new one. Where a fresh file cannot stand in for the old one, the text
// gathers in a memory file instead and goes over the old text in one write at the close.

#include "pc/dos_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>

#include "host/cp437.h"
#include "host/event_loop.h"
#include "host/secret_wipe.h"
#include "pc/dos.h"

namespace tarvance {

namespace {

// A lock is usually held for a moment (one append), so the retries start short; they double
// up to the longest.
constexpr int64_t kFirstLockRetryUs = 1000;
constexpr int64_t kLongestLockRetryUs = 50000;
// What a text file's buffer takes in one read.
constexpr uint16_t kTextFileRead = 128;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

/// The entry of `directory` that is `name` ignoring case, if there is one.
std::optional<std::string> find_ignoring_case(const std::string& directory,
                                              const std::string& name) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view entry_name(entry->d_name);
    if (same_ignoring_case(entry_name, name) && (!found || entry_name < *found)) {
      found = std::string(entry_name);
    }
  }
  closedir(dir);
  return found;
}

uint16_t dos_code(int err) {
  switch (err) {
    case ENOENT: return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::kTooManyOpenFiles;
    default: return dos_error::kAccessDenied;
  }
}

// A write that ends for one of these has reached the end of the room on the disk: DOS reports
// the bytes written so far.
bool disk_full(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EIO; }

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joined(const std::string& directory, std::string_view name) {
  return directory + (directory.ends_with('/') ? "" : "/") + std::string(name);
}

/// A descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

/// Replaces `path`, which names a symlink, by the path the link leads to, when the link may be
/// followed: it belongs to the door's user or to the owner of the directory that holds it, the
/// rule Linux applies in sticky directories. Another user who may write to a directory that the
/// nodes share can then never point the door's files elsewhere, while the sysop's own link to a
/// list kept elsewhere still works. The link is checked and read through one descriptor, so it
/// cannot be swapped in between. A path that names no link by now is left as it is.
bool follow_link(std::string& path, uint16_t& error) {
  const std::string directory = parent_of(path);
  Fd dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat dir_stat;
  if (dir.get() < 0 || fstat(dir.get(), &dir_stat) != 0) {
    error = dos_code(errno);
    return false;
  }
  const std::string name = path.substr(path.find_last_of('/') + 1);
  Fd link(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat link_stat;
  if (link.get() < 0 || fstat(link.get(), &link_stat) != 0) {
    error = dos_code(errno);
    return false;
  }
  if (!S_ISLNK(link_stat.st_mode)) return true;
  if (link_stat.st_uid != geteuid() && link_stat.st_uid != dir_stat.st_uid) {
    error = dos_error::kAccessDenied;
    return false;
  }
  char target[PATH_MAX];
  ssize_t n = readlinkat(link.get(), "", target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) == sizeof target) {
    error = dos_error::kPathNotFound;
    return false;
  }
  std::string_view to(target, static_cast<size_t>(n));
  path = to.front() == '/' ? std::string(to) : joined(directory, to);
  return true;
}

// Links followed one after another before a path counts as a loop.
constexpr int kMaxLinks = 8;

enum class Links { kFollowTrusted, kNever };

/// Opens `path` as a regular file. A symlink is followed only as follow_link allows, and never
/// with Links::kNever; nothing is created through one. Anything but a regular file (a directory,
/// a FIFO, a device) is refused as access denied, as DOS refuses to open a directory, before it
/// is opened: a FIFO would hold the door until a writer came, a serial device would raise its
/// DTR. The check is made again on the open file, which may have been put there meanwhile.
int open_regular(const std::string& path, int flags, Links links, uint16_t& error) {
  std::string at = path;
  for (int followed = 0;; ++followed) {
    struct stat st;
    if (lstat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      error = dos_error::kAccessDenied;
      return -1;
    }
    int fd = ::open(at.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd >= 0) {
      int status = fcntl(fd, F_GETFL);
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
          fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        error = dos_error::kAccessDenied;
        return -1;
      }
      return fd;
    }
    if (errno != ELOOP) {
      error = dos_code(errno);
      return -1;
    }
    if (links == Links::kNever) {
      error = dos_error::kAccessDenied;
      return -1;
    }
    if (followed == kMaxLinks) {
      error = dos_error::kPathNotFound;
      return -1;
    }
    if (!follow_link(at, error)) return -1;
    flags &= ~O_CREAT;  // what a link leads to must be there already
  }
}

bool in_group(gid_t gid) {
  if (gid == getegid()) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

/// Whether a fresh file can take the place of `old` without the host noticing: no other name
/// leads to the old file (it would keep the old text), and the fresh file can have its owner
/// and group. That is the door's own file in one of the door's groups, or any file when the
/// door runs as root. Another user's file taken over by the door could no longer be rewritten
/// by the BBS for the next caller.
bool can_replace(const struct stat& old) {
  if (old.st_nlink != 1) return false;
  if (geteuid() == 0) return true;
  return old.st_uid == geteuid() && in_group(old.st_gid);
}

/// Gives a replacement's fresh file the old file's owner, group and permissions; a file that is
/// new gets what the create service would give it. Set-user-ID, set-group-ID and sticky bits
/// are never carried over: a door file is data, and a copy made by the door must not become a
/// program that runs as someone else.
bool take_owner_and_mode(int fd, const struct stat* old, uint16_t& error) {
  mode_t mode;
  if (old == nullptr) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    struct stat fresh;
    if (fstat(fd, &fresh) != 0 || ((fresh.st_uid != old->st_uid || fresh.st_gid != old->st_gid) &&
                                   fchown(fd, old->st_uid, old->st_gid) != 0)) {
      error = dos_code(errno);
      return false;
    }
    mode = old->st_mode & 0777;
  }
  if (fchmod(fd, mode) != 0) {
    error = dos_code(errno);
    return false;
  }
  return true;
}

/// A file's whole text, wiped when it goes: the door file holds the caller's password.
struct FileText {
  std::vector<uint8_t> bytes;
  ~FileText() { secret_wipe(bytes.data(), bytes.size()); }
};

/// Moves all of `text` between it and the start of the file with `call` (pread or pwrite),
/// calling again when the host moves only a part.
template <typename Call>
bool move_whole(int fd, FileText& text, Call call) {
  for (size_t done = 0; done < text.bytes.size();) {
    ssize_t n =
        call(fd, text.bytes.data() + done, text.bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_whole(int fd, FileText& text) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  text.bytes.resize(static_cast<size_t>(st.st_size));
  return move_whole(fd, text, ::pread);
}

/// Puts `text` at the start of the file in one write (more only when the host takes it in
/// part) and cuts the file behind it.
bool write_whole(int fd, FileText& text) {
  return move_whole(fd, text, ::pwrite) &&
         ftruncate(fd, static_cast<off_t>(text.bytes.size())) == 0;
}

/// Writes the text gathered in `scratch` over the file `target` and flushes it to the disk. If
/// any of it fails, the old text is put back, which fits where it stood.
bool rewrite_in_place(int scratch, int target, uint16_t& error) {
  FileText fresh, old;
  if (!read_whole(scratch, fresh) || !read_whole(target, old)) {
    error = dos_error::kReadFault;
    return false;
  }
  if (write_whole(target, fresh) && fsync(target) == 0) return true;
  error = dos_error::kWriteFault;
  if (write_whole(target, old)) fsync(target);
  return false;
}

}  // namespace

DosFiles::DosFiles(const std::string& current_directory, EventLoop& loop, const Dos& dos)
    : current_directory_(current_directory), loop_(loop), dos_(dos) {
  // A host file-size limit must show as a full disk, not kill the door in the middle of a
  // write.
  signal(SIGXFSZ, SIG_IGN);
}

void DosFiles::WipeOnFree::operator()(uint8_t* bytes) const {
  secret_wipe(bytes, kReadAheadBytes);
  delete[] bytes;
}

bool DosFiles::refused(uint16_t& error) const {
  if (changes_refused_) error = dos_error::kAccessDenied;
  return changes_refused_;
}

bool DosFiles::may_write(std::string_view path, uint16_t& error) const {
  std::string host;
  if (!host_path(path, host, error)) return false;
  const bool exists = access(host.c_str(), F_OK) == 0;
  if (faccessat(AT_FDCWD, exists ? host.c_str() : parent_of(host).c_str(), W_OK, AT_EACCESS) == 0) {
    return true;
  }
  error = dos_code(errno);
  return false;
}

DosFiles::~DosFiles() {
  for (OpenFile& file : files_) release(file);
}

bool DosFiles::host_path(std::string_view path, std::string& host, uint16_t& error) const {
  if (size_t zero = path.find('\0'); zero != std::string_view::npos) path = path.substr(0, zero);
  if (path.empty() || path.size() > static_cast<size_t>(kMaxDosPath)) {
    error = dos_error::kPathNotFound;
    return false;
  }
  std::optional<std::string> drive_directory;
  bool has_drive =
      path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  if (has_drive) {
    std::string name = "TARVANCE_DRIVE_";
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (std::optional<Text> mapped = dos_.get_env(name); mapped && !mapped->empty()) {
      drive_directory = mapped->str();
    }
    path.remove_prefix(2);
  }
  if (!path.empty() && is_separator(path[0])) {
    host = drive_directory.value_or("/");
  } else {
    host = drive_directory.value_or(current_directory_);
  }

  std::vector<std::string_view> names;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i > start) names.push_back(path.substr(start, i - start));
  }
  if (names.empty()) {
    error = dos_error::kPathNotFound;
    return false;
  }
  for (size_t n = 0; n < names.size(); ++n) {
    std::string name = cp437_text_utf8(names[n]);
    std::string candidate = joined(host, name);
    bool last = n + 1 == names.size();
    if (name == "." || name == ".." || exists(candidate)) {
      host = candidate;
      continue;
    }
    if (std::optional<std::string> found = find_ignoring_case(host, name)) {
      host = joined(host, *found);
      continue;
    }
    if (!last) {
      error = dos_error::kPathNotFound;
      return false;
    }
    host = candidate;
  }
  return true;
}

bool DosFiles::open(std::string_view path, uint8_t mode, uint16_t& handle, uint16_t& error) {
  return open_file(path, mode, Missing::kFail, handle, error);
}

bool DosFiles::open_or_create(std::string_view path, uint8_t mode, uint16_t& handle,
                              uint16_t& error) {
  return open_file(path, mode, Missing::kCreate, handle, error);
}

bool DosFiles::open_file(std::string_view path, uint8_t mode, Missing missing, uint16_t& handle,
                         uint16_t& error) {
  int flags;
  switch (mode & 0x07) {
    case open_mode::kRead: flags = O_RDONLY; break;
    case open_mode::kWrite: flags = O_WRONLY; break;
    case open_mode::kReadWrite: flags = O_RDWR; break;
    default: error = dos_error::kInvalidAccessCode; return false;
  }
  const uint8_t sharing = mode & 0x70;
  int lock_operation;
  switch (sharing) {
    case open_mode::kDenyNone: lock_operation = 0; break;
    case open_mode::kDenyWrite: lock_operation = LOCK_SH; break;
    case open_mode::kDenyRead:
    case open_mode::kDenyAll: lock_operation = LOCK_EX; break;
    case open_mode::kCompatibility:
      lock_operation = (mode & 0x07) == open_mode::kRead ? LOCK_SH : LOCK_EX;
      break;
    default: error = dos_error::kInvalidAccessCode; return false;
  }
  if ((flags != O_RDONLY || missing == Missing::kCreate) && refused(error)) return false;
  std::string host;
  if (!host_path(path, host, error)) return false;
  if (missing == Missing::kCreate) flags |= O_CREAT;
  int fd = open_regular(host, flags, Links::kFollowTrusted, error);
  if (fd < 0) return false;
  if (lock_operation != 0 && !lock(fd, lock_operation, error)) {
    ::close(fd);
    return false;
  }
  return new_handle(fd, handle, error);
}

bool DosFiles::lock(int fd, int operation, uint16_t& error) {
  const int64_t deadline = loop_.now_us() + int64_t{kLockWaitMs} * 1000;
  int64_t retry_us = kFirstLockRetryUs;
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without locks (some network mounts): the file is used unlocked, as DOS
      // uses a file without SHARE loaded.
      return true;
    }
    int64_t now = loop_.now_us();
    if (now >= deadline) {
      error = dos_error::kSharingViolation;
      return false;
    }
    try {
      loop_.run_until(std::min(now + retry_us, deadline));
    } catch (...) {
      ::close(fd);  // the wait ended the program (a signal): nothing may stay open or locked
      throw;
    }
    retry_us = std::min(retry_us * 2, kLongestLockRetryUs);
  }
}

bool DosFiles::new_handle(int fd, uint16_t& handle, uint16_t& error) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd < 0) {
      files_[i] = OpenFile{};
      files_[i].fd = fd;
      handle = static_cast<uint16_t>(kFirstHandle + i);
      return true;
    }
  }
  if (files_.size() >= static_cast<size_t>(kMaxHandles - kFirstHandle)) {
    ::close(fd);
    error = dos_error::kTooManyOpenFiles;
    return false;
  }
  files_.emplace_back();
  files_.back().fd = fd;
  handle = static_cast<uint16_t>(kFirstHandle + files_.size() - 1);
  return true;
}

DosFiles::OpenFile* DosFiles::find(uint16_t handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t i = handle - kFirstHandle;
  if (i >= files_.size() || files_[i].fd < 0) return nullptr;
  return &files_[i];
}

void DosFiles::release(OpenFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  if (file.target_fd >= 0) ::close(file.target_fd);
  if (!file.replacement.empty()) unlink(file.replacement.c_str());
  file = OpenFile{};
}

void DosFiles::spoil(OpenFile& file) {
  if (file.target.empty()) return;
  // The fresh file can never be finished: it goes at once, so that an end of the program
  // before the close leaves nothing of it behind.
  if (!file.replacement.empty()) unlink(file.replacement.c_str());
  file.replacement.clear();
  file.spoiled = true;
}

bool DosFiles::create(std::string_view path, uint16_t& handle, uint16_t& error) {
  if (refused(error)) return false;
  std::string host;
  if (!host_path(path, host, error)) return false;
  int fd = open_regular(host, O_RDWR | O_CREAT | O_TRUNC, Links::kNever, error);
  if (fd < 0) return false;
  return new_handle(fd, handle, error);
}

bool DosFiles::create_exclusive(std::string_view path, uint16_t& handle, uint16_t& error) {
  if (refused(error)) return false;
  std::string host;
  if (!host_path(path, host, error)) return false;
  int fd = open_regular(host, O_RDWR | O_CREAT, Links::kNever, error);
  if (fd < 0) return false;
  // Truncate only once the file is ours: another node's file in use is never emptied.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    error = dos_error::kSharingViolation;
    return false;
  }
  if (ftruncate(fd, 0) != 0) {
    error = dos_code(errno);
    ::close(fd);
    return false;
  }
  return new_handle(fd, handle, error);
}

bool DosFiles::create_replacement(std::string_view path, uint16_t& handle, uint16_t& error) {
  if (refused(error)) return false;
  std::string target;
  if (!host_path(path, target, error)) return false;
  // The file itself, through the links that may be followed: a link stays, and the file it
  // leads to gets the new text.
  struct stat old;
  bool had_old = false;
  for (int followed = 0;; ++followed) {
    if (lstat(target.c_str(), &old) != 0) {
      if (errno != ENOENT || followed > 0) {
        // A link to a file that is not there: nothing is created through a link.
        error = errno != ENOENT ? dos_code(errno) : dos_error::kAccessDenied;
        return false;
      }
      break;
    }
    if (!S_ISLNK(old.st_mode)) {
      had_old = true;
      break;
    }
    if (followed == kMaxLinks) {
      error = dos_error::kPathNotFound;
      return false;
    }
    if (!follow_link(target, error)) return false;
  }
  if (had_old && !S_ISREG(old.st_mode)) {
    error = dos_error::kAccessDenied;
    return false;
  }
  int fd = -1;
  std::string fresh;
  if (!had_old || can_replace(old)) {
    std::string directory = parent_of(target);
    // Built piece by piece: GCC 12 at -O3 sees a false overlap in "." + substr(...).
    std::string name = ".";
    name += std::string_view(target).substr(target.find_last_of('/') + 1);
    name += ".XXXXXX";
    fresh = joined(directory, name);
    fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0) {
      // A directory the door may not write to: the old file is rewritten where it stands.
      if (!had_old || (errno != EACCES && errno != EPERM)) {
        error = dos_code(errno);
        return false;
      }
      fresh.clear();
    } else if (!take_owner_and_mode(fd, had_old ? &old : nullptr, error)) {
      ::close(fd);
      unlink(fresh.c_str());
      return false;
    }
  }
  int target_fd = -1;
  if (fd < 0) {
    target_fd = open_regular(target, O_RDWR, Links::kNever, error);
    if (target_fd < 0) return false;
    fd = memfd_create("replacement", MFD_CLOEXEC);
    if (fd < 0) {
      error = dos_code(errno);
      ::close(target_fd);
      return false;
    }
  }
  if (!new_handle(fd, handle, error)) {
    if (target_fd >= 0) ::close(target_fd);
    if (!fresh.empty()) unlink(fresh.c_str());
    return false;
  }
  OpenFile& file = *find(handle);
  file.target = target;
  file.replacement = fresh;
  file.target_fd = target_fd;
  return true;
}

bool DosFiles::close(uint16_t handle, uint16_t& error) {
  OpenFile* file = find(handle);
  if (file == nullptr) {
    error = dos_error::kInvalidHandle;
    return false;
  }
  if (file->target.empty()) {
    int rc = ::close(file->fd);
    int err = errno;
    *file = OpenFile{};
    if (rc != 0 && err != EINTR) {
      // A network file system reports a failed write-back only here.
      error = dos_error::kWriteFault;
      return false;
    }
    return true;
  }
  OpenFile done = std::move(*file);
  *file = OpenFile{};
  bool ok = finish_replacement(done, error);
  release(done);
  return ok;
}

bool DosFiles::finish_replacement(OpenFile& file, uint16_t& error) {
  if (file.spoiled) {
    error = dos_error::kWriteFault;
    return false;
  }
  if (file.target_fd >= 0) return rewrite_in_place(file.fd, file.target_fd, error);
  int fd = file.fd;
  file.fd = -1;
  bool synced = fsync(fd) == 0;
  if (::close(fd) != 0 && errno != EINTR) synced = false;
  if (!synced) {
    error = dos_error::kWriteFault;
    return false;
  }
  Fd directory(::open(parent_of(file.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    error = dos_code(errno);
    return false;
  }
  if (rename(file.replacement.c_str(), file.target.c_str()) != 0) {
    error = dos_code(errno);
    return false;
  }
  file.replacement.clear();
  // The new name must reach the disk too. A file system that keeps no directory to flush says
  // EINVAL.
  if (fsync(directory.get()) != 0 && errno != EINVAL) {
    error = dos_error::kWriteFault;
    return false;
  }
  return true;
}

bool DosFiles::read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done,
                    uint16_t& error) {
  done = 0;
  OpenFile* file = find(handle);
  if (file == nullptr) {
    error = dos_error::kInvalidHandle;
    return false;
  }
  if (count == kTextFileRead && file->ahead_end - file->ahead_pos >= count) {
    // The text-file layer's read, whole in what was read ahead: a copy of a known length is a
    // few moves, where the library's call for it costs more than the bytes.
    std::memcpy(buffer, file->ahead.get() + file->ahead_pos, kTextFileRead);
    file->ahead_pos += kTextFileRead;
    done = kTextFileRead;
    return true;
  }
  while (done < count) {
    if (file->ahead_pos == file->ahead_end) {
      if (!file->ahead) file->ahead.reset(new uint8_t[kReadAheadBytes]);
      file->ahead_pos = 0;
      file->ahead_end = 0;
      ssize_t n = ::read(file->fd, file->ahead.get(), kReadAheadBytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (done > 0) return true;  // the bytes so far; the next read reports the failure
        // EBADF here means the handle was opened for writing only.
        error =
            errno == EBADF || errno == EISDIR ? dos_error::kAccessDenied : dos_error::kReadFault;
        return false;
      }
      if (n == 0) return true;  // the end of the file, as far as the host has it now
      file->ahead_end = static_cast<size_t>(n);
    }
    size_t take = std::min<size_t>(count - done, file->ahead_end - file->ahead_pos);
    std::memcpy(buffer + done, file->ahead.get() + file->ahead_pos, take);
    file->ahead_pos += take;
    done = static_cast<uint16_t>(done + take);
  }
  return true;
}

DosFiles::OpenFile* DosFiles::find_in_place(uint16_t handle, uint16_t& error) {
  OpenFile* file = find(handle);
  if (file == nullptr) {
    error = dos_error::kInvalidHandle;
    return nullptr;
  }
  size_t unread = file->ahead_end - file->ahead_pos;
  file->ahead_pos = 0;
  file->ahead_end = 0;
  if (unread > 0 && lseek(file->fd, -static_cast<off_t>(unread), SEEK_CUR) < 0) {
    error = dos_error::kAccessDenied;
    return nullptr;
  }
  return file;
}

bool DosFiles::write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t& done,
                     uint16_t& error) {
  done = 0;
  OpenFile* file = find_in_place(handle, error);
  if (file == nullptr) return false;
  if (count == 0) {
    // DOS cuts the file at the position for a write of no bytes.
    off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) {
      error = errno == EBADF || errno == EINVAL ? dos_error::kAccessDenied : dos_error::kWriteFault;
      return false;
    }
    return true;
  }
  while (done < count) {
    ssize_t n = ::write(file->fd, buffer + done, count - done);
    if (n > 0) {
      done = static_cast<uint16_t>(done + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = n == 0 ? ENOSPC : errno;
    spoil(*file);
    if (disk_full(err)) return true;
    error = err == EBADF ? dos_error::kAccessDenied : dos_error::kWriteFault;
    return false;
  }
  return true;
}

bool DosFiles::seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position,
                    uint16_t& error) {
  OpenFile* file = find_in_place(handle, error);
  if (file == nullptr) return false;
  int whence = from == SeekFrom::kStart     ? SEEK_SET
               : from == SeekFrom::kCurrent ? SEEK_CUR
                                            : SEEK_END;
  off_t at = lseek(file->fd, offset, whence);
  if (at < 0) {
    error = dos_error::kAccessDenied;
    return false;
  }
  position = static_cast<uint32_t>(at);
  return true;
}

bool DosFiles::file_time(uint16_t handle, DosDate& date, DosTime& time, uint16_t& error) {
  OpenFile* file = find(handle);
  struct stat st;
  if (file == nullptr || fstat(file->fd, &st) != 0) {
    error = dos_error::kInvalidHandle;
    return false;
  }
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  time = {local.tm_hour, local.tm_min, local.tm_sec / 2 * 2, 0};
  return true;
}

bool DosFiles::remove(std::string_view path, uint16_t& error) {
  if (refused(error)) return false;
  std::string host;
  if (!host_path(path, host, error)) return false;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = dos_error::kAccessDenied;
    return false;
  }
  if (unlink(host.c_str()) != 0) {
    error = dos_code(errno);
    return false;
  }
  return true;
}

}  // namespace tarvance
