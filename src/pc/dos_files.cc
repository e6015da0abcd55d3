// Implementation details: a DOS handle is an index into a small table of host descriptors. A
// path is resolved one name at a time: the name as spelled if the directory has it, otherwise
// the first entry (in sorted order) that equals it ignoring ASCII case. Locks are flock() locks,
// which belong to the open file, so two opens of one file conflict even inside one process, and
// they go when the descriptor is closed (or the process dies). A lock that another program
// holds is retried inside the event loop, first after 1 ms and then less often, never by
// spinning. A replacement is written to a fresh file beside its target, flushed with fsync and
// renamed over the target, then the directory is flushed, so a crash or a full disk at any
// moment leaves the old file or the whole new one. Reads are served from a piece of the file
// read ahead; a write or a seek first puts the host descriptor back where the program stands.

#include "pc/dos_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "host/cp437.h"
#include "host/event_loop.h"
#include "pc/dos.h"

namespace tarvance {

namespace {

constexpr size_t kMaxPathLength = 64;
// A lock is usually held for a moment (one append), so the retries start short; they double
// up to the longest.
constexpr int64_t kFirstLockRetryUs = 1000;
constexpr int64_t kLongestLockRetryUs = 50000;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string host_name(std::string_view dos_name) {
  std::string out;
  for (char c : dos_name) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += cp437_utf8(b);
    }
  }
  return out;
}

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

void flush_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

/// Opens without blocking on a FIFO, and refuses anything but a regular file, as DOS refuses
/// to open a directory.
int open_regular(const std::string& path, int flags, uint16_t& error) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = dos_code(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = dos_error::kAccessDenied;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

/// Gives the fresh file of a replacement the old file's owner and group where the host lets us
/// (as root, or a group we belong to); otherwise it stays ours.
void keep_owner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
}

}  // namespace

DosFiles::DosFiles(const std::string& current_directory, EventLoop& loop, const Dos& dos)
    : current_directory_(current_directory), loop_(loop), dos_(dos) {
  // A host file-size limit must show as a full disk, not kill the door in the middle of a
  // write.
  signal(SIGXFSZ, SIG_IGN);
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
  if (path.empty() || path.size() > kMaxPathLength) {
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
    std::string name = host_name(names[n]);
    std::string candidate = host + (host.ends_with('/') ? "" : "/") + name;
    bool last = n + 1 == names.size();
    if (name == "." || name == ".." || exists(candidate)) {
      host = candidate;
      continue;
    }
    if (std::optional<std::string> found = find_ignoring_case(host, name)) {
      host += (host.ends_with('/') ? "" : "/") + *found;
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
  int fd = open_regular(host, flags, error);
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
      error = dos_error::kAccessDenied;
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
  if (file.fd < 0) return;
  ::close(file.fd);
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
  int fd = open_regular(host, O_RDWR | O_CREAT | O_TRUNC, error);
  if (fd < 0) return false;
  return new_handle(fd, handle, error);
}

bool DosFiles::create_exclusive(std::string_view path, uint16_t& handle, uint16_t& error) {
  if (refused(error)) return false;
  std::string host;
  if (!host_path(path, host, error)) return false;
  int fd = open_regular(host, O_RDWR | O_CREAT, error);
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
  struct stat old;
  bool had_old = lstat(target.c_str(), &old) == 0;
  if (had_old && S_ISLNK(old.st_mode)) {
    // Replace the file the link leads to and keep the link.
    char* real = realpath(target.c_str(), nullptr);
    if (real != nullptr) {
      target = real;
      free(real);
    }
    had_old = stat(target.c_str(), &old) == 0;
  }
  if (had_old && !S_ISREG(old.st_mode)) {
    error = dos_error::kAccessDenied;
    return false;
  }
  std::string directory = parent_of(target);
  std::string name = target.substr(target.find_last_of('/') + 1);
  std::string fresh = directory + (directory.ends_with('/') ? "." : "/.") + name + ".XXXXXX";
  int fd = mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) {
    error = dos_code(errno);
    return false;
  }
  if (had_old) {
    fchmod(fd, old.st_mode & 07777);
    keep_owner(fd, old);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (!new_handle(fd, handle, error)) {
    unlink(fresh.c_str());
    return false;
  }
  OpenFile& file = *find(handle);
  file.replacement = fresh;
  file.target = target;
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
  bool ok = !done.spoiled && fsync(done.fd) == 0;
  if (::close(done.fd) != 0 && errno != EINTR) ok = false;
  if (!ok) {
    if (!done.replacement.empty()) unlink(done.replacement.c_str());
    error = dos_error::kWriteFault;
    return false;
  }
  if (rename(done.replacement.c_str(), done.target.c_str()) != 0) {
    error = dos_code(errno);
    unlink(done.replacement.c_str());
    return false;
  }
  flush_directory(parent_of(done.target));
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
  while (done < count) {
    if (file->ahead_pos == file->ahead_end) {
      if (!file->ahead) file->ahead = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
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
