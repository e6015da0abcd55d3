#pragma once
// The DOS file services (interrupt 21h) over the host's file system: DOS paths mapped to host
// paths with every name matched case-insensitively, handles, sharing modes as advisory locks,
// and DOS error codes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance {

class Dos;
class EventLoop;
struct DosDate;
struct DosTime;

/// DOS error codes the services return.
namespace dos_error {
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kSharingViolation = 32;
/// The host failed to read or write the data itself (an I/O error, a full disk at the commit);
/// reported by the codes the program names such failures with.
inline constexpr uint16_t kReadFault = 100;
inline constexpr uint16_t kWriteFault = 101;
}  // namespace dos_error

/// The longest path DOS takes, in characters.
inline constexpr int kMaxDosPath = 64;

/// Open-mode byte of function 3Dh: access in bits 0 to 2, sharing mode in bits 4 to 6.
namespace open_mode {
inline constexpr uint8_t kRead = 0x00;
inline constexpr uint8_t kWrite = 0x01;
inline constexpr uint8_t kReadWrite = 0x02;
inline constexpr uint8_t kCompatibility = 0x00;
inline constexpr uint8_t kDenyAll = 0x10;
inline constexpr uint8_t kDenyWrite = 0x20;
inline constexpr uint8_t kDenyRead = 0x30;
inline constexpr uint8_t kDenyNone = 0x40;
}  // namespace open_mode

enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

/// How a DOS path maps to the host:
/// - "\" and "/" both separate names; repeated separators count as one.
/// - A path that starts with a separator starts at the root of its drive, any other path at
///   the DOS current directory (the host directory the PC was given).
/// - A drive letter ("C:") names the host directory in the environment variable
///   TARVANCE_DRIVE_C when that is set; otherwise the host's root, so "C:\BBS\DOORS" is the host
///   directory /BBS/DOORS (found as /bbs/doors too). A drive letter without a separator after
///   it ("C:NAME") starts at the current directory.
/// - Every name is matched case-insensitively against its directory (an exact spelling wins);
///   a file that does not exist yet is created with the name as the program spells it.
/// - The door may run as another user than the BBS, in directories that several users write
///   to. A symlink is followed only when it belongs to the door's user or to the owner of the
///   directory that holds it, and nothing is ever created or truncated through one. Only
///   regular files are opened; anything else is refused with error 5, without waiting.
/// - Names are code page 437 and become UTF-8 on the host.
/// - A path of more than 64 characters is refused with error 3, as DOS refuses it.
class DosFiles {
 public:
  /// `current_directory` is the host directory that is the DOS current directory; it is read at
  /// every call, so it may change. `loop` is where lock waits sleep, `dos` gives the
  /// environment for the drive mapping.
  DosFiles(const std::string& current_directory, EventLoop& loop, const Dos& dos);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  /// Function 3Dh. The sharing mode becomes an advisory lock on the whole file, held until the
  /// handle is closed: deny none takes none; deny write a shared one; deny read and deny all an
  /// exclusive one; compatibility mode a shared one for reading and an exclusive one for
  /// writing. A lock held by another open is waited for (through the event loop) for at most
  /// kLockWaitMs, then the open fails with error 32 (sharing violation): the file is in use,
  /// which error 5 would blame on its permissions.
  bool open(std::string_view path, uint8_t mode, uint16_t& handle, uint16_t& error);
  /// Function 6Ch with "open if it exists, create if not": as open, but a missing file is
  /// created empty (normal attributes) in the same step, so an existing file is never truncated
  /// even when another program creates it at the same moment.
  bool open_or_create(std::string_view path, uint8_t mode, uint16_t& handle, uint16_t& error);
  /// Function 3Ch with normal attributes: creates the file or truncates an existing one, open
  /// for reading and writing in compatibility mode (no lock).
  bool create(std::string_view path, uint16_t& handle, uint16_t& error);
  /// Function 6Ch with "create or truncate" and deny all, without waiting: the file is held
  /// exclusively until its handle is closed. A file that another program holds this way is
  /// left untouched and gives error 32 (sharing violation).
  bool create_exclusive(std::string_view path, uint16_t& handle, uint16_t& error);
  /// A new file that replaces `path` only when it is closed. Until then, and whenever anything
  /// fails, `path` keeps its old contents; a symlink that may be followed stays, and the file
  /// it leads to gets the new text. Where a fresh file can stand in for the old one (the
  /// directory is writable, the old file has no other name, and its owner, group and
  /// permissions can be kept), the text goes to a fresh file in the same host directory, which
  /// the close flushes to the disk and renames over the old one. Otherwise the close writes the
  /// whole text over the old file's own in one write and flushes it. Set-id bits are never
  /// kept. A write that fails or stops short spoils the replacement: its fresh file is deleted
  /// at once and the close reports error 101.
  bool create_replacement(std::string_view path, uint16_t& handle, uint16_t& error);
  /// Function 3Eh.
  bool close(uint16_t handle, uint16_t& error);
  /// Function 3Fh: `done` is the number of bytes delivered, 0 at the end of the file. The host
  /// file is read ahead in kReadAheadBytes pieces, as DOS's disk buffers hold whole sectors, so
  /// a program that reads 128 bytes at a time makes one host call per piece, not per read.
  /// What was read ahead is never taken for the end of the file: at the end of the piece the
  /// host is asked again, so text another program appends meanwhile is read as DOS reads it.
  bool read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done, uint16_t& error);
  /// Function 40h: `done` is the number of bytes written; fewer than `count` when the disk is
  /// full (as DOS reports it). A write of no bytes cuts the file at the handle's position.
  bool write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t& done,
             uint16_t& error);
  /// Function 42h: the new position from the start.
  bool seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position, uint16_t& error);
  /// Function 41h.
  bool remove(std::string_view path, uint16_t& error);
  /// Function 5700h: when the file was last written, in local time, to the 2 seconds DOS keeps
  /// (an odd second reads as the even one before it). False with error 6 for a handle that is
  /// not open.
  bool file_time(uint16_t handle, DosDate& date, DosTime& time, uint16_t& error);

  /// The host path that `path` names now (for the sysop's messages and for tests).
  bool host_path(std::string_view path, std::string& host, uint16_t& error) const;

  /// From now on every service that would create, change or delete a file refuses with error
  /// 5 (access denied), as on a write-protected disk; files are only read.
  void refuse_changes() { changes_refused_ = true; }
  /// Whether this user may write the file `path` names, or create it in its directory when
  /// it does not exist yet; nothing is opened. False with the DOS error when not.
  bool may_write(std::string_view path, uint16_t& error) const;

  /// How long an open waits for another program's lock.
  static constexpr int kLockWaitMs = 10000;
  /// Handles 0 to 4 are the standard devices; the PC has room for 20 in all.
  static constexpr int kMaxHandles = 20;
  static constexpr int kFirstHandle = 5;
  /// How much of a file one host read brings in ahead of the program's reads.
  static constexpr size_t kReadAheadBytes = 64 * 1024;

 private:
  /// Frees a read-ahead buffer wiped: what a file held (the door file holds the caller's
  /// password) must not linger in freed memory.
  struct WipeOnFree {
    void operator()(uint8_t* bytes) const;
  };
  struct OpenFile {
    int fd = -1;
    std::string target;       // a replacement: the host path it replaces
    std::string replacement;  // the host path of its fresh file
    int target_fd = -1;       // a replacement in place: the old file, `fd` a memory file
    bool spoiled = false;     // a write to the replacement failed and its fresh file is gone
    // Bytes read from the host ahead of the program: ahead[ahead_pos, ahead_end) come next,
    // and the host descriptor stands just behind them.
    std::unique_ptr<uint8_t[], WipeOnFree> ahead;
    size_t ahead_pos = 0;
    size_t ahead_end = 0;
  };
  enum class Missing { kFail, kCreate };

  bool open_file(std::string_view path, uint8_t mode, Missing missing, uint16_t& handle,
                 uint16_t& error);
  bool lock(int fd, int operation, uint16_t& error);
  bool new_handle(int fd, uint16_t& handle, uint16_t& error);
  OpenFile* find(uint16_t handle);
  void release(OpenFile& file);
  void spoil(OpenFile& file);
  /// Puts a closed replacement's text in place of its target's.
  bool finish_replacement(OpenFile& file, uint16_t& error);
  /// The open file of `handle` with its host descriptor put back at the program's position and
  /// what was read ahead forgotten: before a write or a seek. Null with error 6 for a handle
  /// that is not open, error 5 when the host refused the seek.
  OpenFile* find_in_place(uint16_t handle, uint16_t& error);

  /// Error 5 when changes are refused.
  bool refused(uint16_t& error) const;

  const std::string& current_directory_;
  EventLoop& loop_;
  const Dos& dos_;
  std::vector<OpenFile> files_;  // index is handle - kFirstHandle
  bool changes_refused_ = false;
};

}  // namespace tarvance
