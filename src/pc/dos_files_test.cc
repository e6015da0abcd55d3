/*
 * Checks the DOS file services against real files: each test sets up a scratch directory, calls
 * the services through a Pc, and compares the result with what the host then holds. Time is
 * simulated, so the lock tests can measure waits to the millisecond. Handles stay valid from a
 * successful open to its close, and replacements show their text on the host after that close, so
 * tests look at the directory before and after it. Tests that need files of other users skip
 * unless run as root. Those that change process-wide state, such as the user or the permitted
 * system calls, do it in a forked child and judge its exit status.
 */
#include "pc/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "other_programs_lock.h"
#include "pc/pc.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::TempDir;

// A virtual PC on simulated time whose DOS current directory is a fresh scratch directory.
struct ScratchPc {
  // The scratch directory becomes the DOS current directory through the configuration, so a plain
  // name such as "f.txt" in a test lands there. `environment` holds NAME=value strings, which is
  // how a test maps a drive letter.
  explicit ScratchPc(std::vector<std::string> environment = {}) {
    PcConfig config;
    config.environment = std::move(environment);
    config.directory = dir.path();
    config.catch_signals = false;
    pc = std::make_unique<Pc>(clock, std::move(config));
  }
  int64_t now_ms() const { return clock.now_us() / 1000; }

  // Members are destroyed in reverse order, so the Pc, which uses the clock and the directory,
  // goes first while both still exist. Keep `pc` last.
  SimClock clock;
  TempDir dir;
  std::unique_ptr<Pc> pc;
};

// Gives an empty string when the path is refused, so a comparison with an expected host path then
// fails. `error_out`, when given, is set either way: 0 on success, the DOS error otherwise.
std::string host_of(Pc& pc, const std::string& dos_path, uint16_t* error_out = nullptr) {
  std::string host;
  uint16_t error = 0;
  bool ok = pc.files.host_path(dos_path, host, error);
  if (error_out != nullptr) *error_out = ok ? 0 : error;
  return ok ? host : std::string();
}

std::string read_handle(Pc& pc, uint16_t handle) {
  std::string out;
  uint8_t buffer[128];
  uint16_t done, error;
  // Stops at the end of the file (success with no bytes) and also at a failed read, where `done`
  // is not looked at. A failure therefore shows as text that is too short. Reading starts at the
  // handle's present position, not at the start of the file.
  while (pc.files.read(handle, buffer, sizeof buffer, done, error) && done > 0) {
    out.append(reinterpret_cast<char*>(buffer), done);
  }
  return out;
}

TEST(DosFiles, NamesAreMatchedIgnoringCase) {
  ScratchPc sim;
  std::filesystem::create_directories(sim.dir.path() + "/Doors/lists");
  sim.dir.write("SFDOORS.DAT", "door");
  sim.dir.write("messages.txt", "msg");
  sim.dir.write("Doors/lists/RNBad.LST", "bad");
  const std::string& d = sim.dir.path();
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"sfdoors.dat", d + "/SFDOORS.DAT"},
      {"Messages.TXT", d + "/messages.txt"},
      {"DOORS\\LISTS\\rnbad.lst", d + "/Doors/lists/RNBad.LST"},
      {"doors/Lists\\\\RNBAD.LST", d + "/Doors/lists/RNBad.LST"},
      // A file that does not exist keeps the spelling it is given, inside the existing
      // directory's own spelling.
      {"doors\\RNUser.LST", d + "/Doors/RNUser.LST"},
      // An absolute host path with the backslash the door adds to RNFiles.
      {d + "/doors\\RNTemp.Log", d + "/Doors/RNTemp.Log"},
      {d + "/Doors/\\RNTemp.Log", d + "/Doors/RNTemp.Log"},
  };
  // Most of these files do not exist under the spelling asked for, and two of the names do not
  // exist at all; host_path still has to answer. The cases with an absolute path spend part of the
  // 64 characters DOS allows on the scratch directory's own path.
  for (const Case& c : cases) {
    EXPECT_EQ(host_of(*sim.pc, c.dos), c.host) << c.dos;
  }
}

TEST(DosFiles, AnExactSpellingWinsOverAnotherCase) {
  ScratchPc sim;
  sim.dir.write("RNUser.LST", "a");
  sim.dir.write("rnuser.lst", "b");
  EXPECT_EQ(host_of(*sim.pc, "rnuser.lst"), sim.dir.path() + "/rnuser.lst");
  // Both spellings share one directory, so each exact request must reach its own file. For the
  // request that fits neither, capitals sort before small letters in byte order, which puts
  // "RNUser.LST" ahead of "rnuser.lst".
  EXPECT_EQ(host_of(*sim.pc, "RNUser.LST"), sim.dir.path() + "/RNUser.LST");
  // Neither spelling: the first in sorted order, every time.
  EXPECT_EQ(host_of(*sim.pc, "RNUSER.LST"), sim.dir.path() + "/RNUser.LST");
}

TEST(DosFiles, DriveLetters) {
  TempDir drive;
  std::filesystem::create_directories(drive.path() + "/BBS/Doors");
  const std::string d = drive.path();
  ScratchPc sim({"TARVANCE_DRIVE_D=" + d});
  std::string dos_form = d;  // the host directory written the DOS way
  // Turns the path into capitals with backslashes, so that below C:, which stands for the host's
  // root here, each directory down to the scratch one has to be found by ignoring case.
  for (char& c : dos_form) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  EXPECT_EQ(host_of(*sim.pc, "d:\\bbs\\doors\\RNUser.LST"), d + "/BBS/Doors/RNUser.LST");
  // No separator follows the colon here. D: has a host directory of its own and the name is looked
  // up in that directory; C: has none, so the same form below starts at the DOS current directory.
  EXPECT_EQ(host_of(*sim.pc, "D:RNUser.LST"), d + "/RNUser.LST");
  // A drive without a host directory of its own is the host's root.
  EXPECT_EQ(host_of(*sim.pc, "C:" + dos_form + "\\bbs\\DOORS\\x"), d + "/BBS/Doors/x");
  EXPECT_EQ(host_of(*sim.pc, "C:RNUser.LST"), sim.dir.path() + "/RNUser.LST");
}

TEST(DosFiles, CodePage437NamesBecomeUtf8) {
  ScratchPc sim;
  uint16_t handle, error;
  // Byte 81h is the u with two dots in code page 437. That is U+00FC, which UTF-8 writes as the
  // two bytes C3 BC expected below.
  ASSERT_TRUE(sim.pc->files.create("M\x81LLER.TXT", handle, error));
  ASSERT_TRUE(sim.pc->files.close(handle, error));
  EXPECT_TRUE(sim.dir.exists("M\xC3\xBCLLER.TXT"));
}

TEST(DosFiles, PathErrors) {
  ScratchPc sim;
  std::filesystem::create_directories(sim.dir.path() + "/sub");
  sim.dir.write("plain", "x");
  struct Case {
    std::string path;
    uint16_t error;
  };
  // The split between errors 2 and 3 is what matters: a missing last name gives 2, while a missing
  // directory, or a plain file used as one, gives 3. The two long names sit on either side of
  // kMaxDosPath: 64 characters are looked up and merely not found, 65 are refused as a path.
  const Case cases[] = {
      {"missing.txt", dos_error::kFileNotFound},
      {"nodir\\missing.txt", dos_error::kPathNotFound},
      {"plain\\x", dos_error::kPathNotFound},
      {"sub", dos_error::kAccessDenied},  // a directory is not a file
      {std::string(64, 'a'), dos_error::kFileNotFound},
      {std::string(65, 'a'), dos_error::kPathNotFound},
      {"", dos_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    uint16_t handle, error = 0;
    EXPECT_FALSE(sim.pc->files.open(c.path, open_mode::kRead | open_mode::kDenyNone, handle, error))
        << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  uint16_t handle, error = 0;
  EXPECT_FALSE(sim.pc->files.create("nodir\\new.txt", handle, error));
  EXPECT_EQ(error, dos_error::kPathNotFound);
  EXPECT_FALSE(sim.pc->files.remove("missing.txt", error));
  EXPECT_EQ(error, dos_error::kFileNotFound);
  EXPECT_FALSE(sim.pc->files.remove("sub", error));
  EXPECT_EQ(error, dos_error::kAccessDenied);
  // The low three bits of 07h give access 7, beyond the highest defined value, 2 for reading and
  // writing. The file exists, so the error can only come from the mode.
  EXPECT_FALSE(sim.pc->files.open("plain", 0x07, handle, error));
  EXPECT_EQ(error, dos_error::kInvalidAccessCode);
  // Handle 99 lies beyond the 20 the PC has room for, so this checks that an out-of-range number
  // is refused and not used as an index.
  EXPECT_FALSE(sim.pc->files.close(99, error));
  EXPECT_EQ(error, dos_error::kInvalidHandle);
}

TEST(DosFiles, ReadWriteSeekAndTruncatingCreate) {
  ScratchPc sim;
  sim.dir.write("f.txt", "old contents");
  DosFiles& files = sim.pc->files;
  uint16_t handle, error, done;
  ASSERT_TRUE(files.create("F.TXT", handle, error));
  // Nothing else is open in this Pc, so the first free handle is the one just after the standard
  // devices, 5.
  EXPECT_EQ(handle, DosFiles::kFirstHandle);
  ASSERT_TRUE(files.write(handle, reinterpret_cast<const uint8_t*>("abcdef"), 6, done, error));
  EXPECT_EQ(done, 6);
  uint32_t position;
  // Going back to offset 2 after writing six bytes leaves "cdef" to read, which shows that one
  // handle both writes and reads and that the seek counts from zero.
  ASSERT_TRUE(files.seek(handle, 2, SeekFrom::kStart, position, error));
  EXPECT_EQ(read_handle(*sim.pc, handle), "cdef");
  ASSERT_TRUE(files.seek(handle, 0, SeekFrom::kEnd, position, error));
  EXPECT_EQ(position, 6u);
  ASSERT_TRUE(files.close(handle, error));
  // The file was created as "F.TXT" but is read here as "f.txt": create found the existing file
  // and emptied it, leaving neither a second file nor any of the old text.
  EXPECT_EQ(sim.dir.read("f.txt"), "abcdef");
  ASSERT_TRUE(files.remove("f.TXT", error));
  EXPECT_FALSE(sim.dir.exists("f.txt"));
}

// The host file is read ahead of the program; a write, a seek and the end of the file must
// still be where the program's own reads have brought it.
TEST(DosFiles, ReadingAheadKeepsTheProgramsPosition) {
  ScratchPc sim;
  std::string content;
  // A thousand bytes fit in one read-ahead piece, so the first read of 128 can leave the host
  // descriptor at 1000 while the program is at 128. The letters repeat every 26 bytes, so text
  // from a wrong offset is very likely to differ.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
  sim.dir.write("f.txt", content);
  DosFiles& files = sim.pc->files;
  uint16_t handle, error, done;
  uint8_t buffer[128];
  ASSERT_TRUE(files.open("F.TXT", open_mode::kReadWrite | open_mode::kDenyNone, handle, error));
  ASSERT_TRUE(files.read(handle, buffer, 128, done, error));
  EXPECT_EQ(done, 128);
  uint32_t position;
  // A relative seek has to count from the program's position: 128 + 2 = 130. Counting from the
  // host descriptor behind the read-ahead would give 1002.
  ASSERT_TRUE(files.seek(handle, 2, SeekFrom::kCurrent, position, error));
  EXPECT_EQ(position, 130u);
  ASSERT_TRUE(files.read(handle, buffer, 10, done, error));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), content.substr(130, 10));
  // The read of 10 bytes moved the position from 130 to 140, so the three bytes replace offsets
  // 140 to 142 and the position becomes 143. Without putting the host descriptor back first, they
  // would land at the end of the file.
  ASSERT_TRUE(files.write(handle, reinterpret_cast<const uint8_t*>("XYZ"), 3, done, error));
  ASSERT_TRUE(files.seek(handle, 0, SeekFrom::kCurrent, position, error));
  EXPECT_EQ(position, 143u);
  EXPECT_EQ(read_handle(*sim.pc, handle), content.substr(143));
  // Text added behind the end that the reads reached is read on, as DOS reads it.
  {
    std::ofstream more(sim.dir.path() + "/f.txt", std::ios::binary | std::ios::app);
    more << "MORE";
  }
  // The previous read_handle ended on a read of no bytes. The handle must not remember that as
  // final, so the next read asks the host again and finds the four new bytes.
  EXPECT_EQ(read_handle(*sim.pc, handle), "MORE");
  ASSERT_TRUE(files.close(handle, error));
  EXPECT_EQ(sim.dir.read("f.txt"), content.substr(0, 140) + "XYZ" + content.substr(143) + "MORE");
}

// Function 5700h: the time the file was last written, local, to the 2 seconds DOS keeps.
TEST(DosFiles, TheTimeAFileWasWritten) {
  ScratchPc s;
  s.dir.write("SFDOORS.DAT", "27\r\n");
  std::tm t{};
  t.tm_year = 1992 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 13;
  t.tm_min = 55;
  t.tm_sec = 17;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // date, so the hour comes back as 13 in any time zone the test runs in.
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  // The first entry is the time of last access and the second the time of last writing; file_time
  // reports the second.
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, (s.dir.path() + "/SFDOORS.DAT").c_str(), times, 0), 0);
  uint16_t handle, error;
  ASSERT_TRUE(s.pc->files.open("sfdoors.dat", open_mode::kRead, handle, error));
  DosDate date{};
  DosTime time{};
  ASSERT_TRUE(s.pc->files.file_time(handle, date, time, error));
  // The std::tm above counts years from 1900 and months from 0, while DosDate holds the plain year
  // and month: 92 and 2 become 1992 and 3. The 17 seconds come back as 16, the even second before.
  EXPECT_EQ(date.year, 1992);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 7);
  EXPECT_EQ(time.hour, 13);
  EXPECT_EQ(time.minute, 55);
  EXPECT_EQ(time.second, 16);
  EXPECT_TRUE(s.pc->files.close(handle, error));
  EXPECT_FALSE(s.pc->files.file_time(handle, date, time, error));
  EXPECT_EQ(error, dos_error::kInvalidHandle);
}

TEST(DosFiles, HandlesRunOutAtTwenty) {
  ScratchPc sim;
  sim.dir.write("f", "x");
  uint16_t handle, error = 0;
  int opened = 0;
  while (sim.pc->files.open("f", open_mode::kRead | open_mode::kDenyNone, handle, error)) ++opened;
  // Handles 5 to 19 make 15 opens, and the sixteenth fails. Deny none takes no lock, so the opens
  // of one file cannot block each other and the handle table is the limit that is met.
  EXPECT_EQ(opened, DosFiles::kMaxHandles - DosFiles::kFirstHandle);
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
}

TEST(DosFiles, AWriterWaitsABoundedTimeForAnotherNodesLock) {
  ScratchPc sim;
  sim.dir.write("RNUser.LST", "line\r\n");
  // Another node's exclusive lock on the file, taken through its own open.
  testing::OtherProgramsLock other(sim.dir.path() + "/RNUser.LST");
  // Compatibility mode with write access asks for an exclusive lock, which conflicts with the one
  // the other program holds.
  const uint8_t append_mode = open_mode::kReadWrite | open_mode::kCompatibility;
  uint16_t handle, error = 0;
  int64_t start = sim.now_ms();
  EXPECT_FALSE(sim.pc->files.open("rnuser.lst", append_mode, handle, error));
  EXPECT_EQ(error, dos_error::kSharingViolation);
  // The wait runs on simulated time, so it can be compared exactly: the open gives up at 10000 ms,
  // neither earlier nor later.
  EXPECT_EQ(sim.now_ms() - start, DosFiles::kLockWaitMs);
  // A reader that lets others write takes no lock and is never held up.
  start = sim.now_ms();
  ASSERT_TRUE(
      sim.pc->files.open("rnuser.lst", open_mode::kRead | open_mode::kDenyNone, handle, error));
  EXPECT_EQ(sim.now_ms() - start, 0);
  EXPECT_EQ(read_handle(*sim.pc, handle), "line\r\n");
  ASSERT_TRUE(sim.pc->files.close(handle, error));

  // The other node finishes after 3 s: the writer goes on then.
  sim.pc->loop.add_timer(sim.clock.now_us() + 3000000, [&] { other.release(); });
  start = sim.now_ms();
  ASSERT_TRUE(sim.pc->files.open("rnuser.lst", append_mode, handle, error));
  EXPECT_GE(sim.now_ms() - start, 3000);
  // The margin of 100 ms allows for the time between the release and the waiting open noticing it.
  EXPECT_LT(sim.now_ms() - start, 3100);
  // Now this open holds the lock against everyone else.
  int fd = ::open((sim.dir.path() + "/RNUser.LST").c_str(), O_RDWR);
  // flock locks belong to an open file description, not to a process, so this second open
  // conflicts with the handle's lock even within one process. LOCK_NB makes the call fail at once
  // instead of blocking; the same call succeeds after the close.
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(sim.pc->files.close(handle, error));
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST(DosFiles, OpenOrCreateNeverTruncates) {
  ScratchPc sim;
  const uint8_t mode = open_mode::kReadWrite | open_mode::kCompatibility;
  uint16_t handle, error;
  ASSERT_TRUE(sim.pc->files.open_or_create("new.log", mode, handle, error));
  ASSERT_TRUE(sim.pc->files.close(handle, error));
  EXPECT_TRUE(sim.dir.exists("new.log"));
  sim.dir.write("new.log", "kept");
  // By now the file exists with text in it, under another spelling than the one asked for. The
  // service must open that file, not empty it and not create "NEW.LOG" beside it.
  ASSERT_TRUE(sim.pc->files.open_or_create("NEW.LOG", mode, handle, error));
  EXPECT_EQ(read_handle(*sim.pc, handle), "kept");
  ASSERT_TRUE(sim.pc->files.close(handle, error));
}

TEST(DosFiles, AReplacementTakesEffectOnlyAtTheClose) {
  ScratchPc sim;
  sim.dir.write("SFDOORS.DAT", "old");
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
  // 0640 is unlikely to be what a newly created file gets by default, so finding it after the
  // close shows that the permissions were carried over from the old file.
  chmod(path.c_str(), 0640);
  DosFiles& files = sim.pc->files;
  uint16_t handle, error, done;
  ASSERT_TRUE(files.create_replacement("sfdoors.dat", handle, error));
  ASSERT_TRUE(files.write(handle, reinterpret_cast<const uint8_t*>("new"), 3, done, error));
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "old");
  ASSERT_TRUE(files.close(handle, error));
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing else is left in the directory.
  int entries = 0;
  // The fresh file is made in this same directory, so one left behind after the rename would show
  // up here as a second entry.
  for (const auto& e : std::filesystem::directory_iterator(sim.dir.path())) {
    EXPECT_EQ(e.path().filename(), "SFDOORS.DAT");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(DosFiles, AReplacementThroughALinkKeepsTheLink) {
  ScratchPc sim;
  std::filesystem::create_directories(sim.dir.path() + "/node1");
  sim.dir.write("node1/SFDOORS.DAT", "old");
  std::filesystem::create_symlink("node1/SFDOORS.DAT", sim.dir.path() + "/SFDOORS.DAT");
  uint16_t handle, error, done;
  // The link stands in one directory and its file in another. Renaming over the name that was
  // asked for would destroy the link and leave node1 with the old text, so the replacement has to
  // work on the file the link leads to.
  ASSERT_TRUE(sim.pc->files.create_replacement("sfdoors.dat", handle, error));
  ASSERT_TRUE(sim.pc->files.write(handle, reinterpret_cast<const uint8_t*>("new"), 3, done, error));
  ASSERT_TRUE(sim.pc->files.close(handle, error));
  EXPECT_TRUE(std::filesystem::is_symlink(sim.dir.path() + "/SFDOORS.DAT"));
  EXPECT_EQ(sim.dir.read("node1/SFDOORS.DAT"), "new");
}

TEST(DosFiles, AnUnfinishedReplacementLeavesTheOldFile) {
  ScratchPc sim;
  sim.dir.write("SFDOORS.DAT", "old");
  {
    ScratchPc other;
    // DosFiles reads its current directory at every call, so assigning it here points the second
    // Pc at the first one's directory. `other` can then be destroyed while `sim` keeps the
    // directory for the checks.
    other.pc->directory = sim.dir.path();
    uint16_t handle, error, done;
    ASSERT_TRUE(other.pc->files.create_replacement("SFDOORS.DAT", handle, error));
    ASSERT_TRUE(
        other.pc->files.write(handle, reinterpret_cast<const uint8_t*>("half"), 4, done, error));
    // The program ends without closing it.
  }
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "old");
  // A single entry means that the unfinished fresh file went away together with the Pc that had it
  // open.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// --- Files of other users, in directories they share. Making such files takes root; CI runs
// as root.

constexpr uid_t kBbsUser = 65533;    // the BBS, whose node directory and door file these are
// Neither number needs an account on the host, since chown takes plain numbers. They only have to
// differ from each other and from root.
constexpr uid_t kOtherUser = 65532;  // someone else who may write to a shared directory

bool as_root() { return geteuid() == 0; }

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    names.push_back(e.path().filename().string());
  }
  // The order in which a directory is listed is unspecified, so the names are sorted for
  // comparison. Byte order puts capitals first: "SFDOORS.DAT" comes before "node1".
  std::sort(names.begin(), names.end());
  return names;
}

/// Replaces `dos_path` with `text` through create_replacement; the DOS error, 0 on success.
uint16_t replace(Pc& pc, const std::string& dos_path, const std::string& text) {
  uint16_t handle, error = 0, done;
  if (!pc.files.create_replacement(dos_path, handle, error)) return error;
  // `done` is not compared with the length, because a write that stops short spoils the
  // replacement and the close then reports it. The count is 16 bits wide, so `text` may hold at
  // most 65535 bytes.
  if (!pc.files.write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint16_t>(text.size()), done, error)) {
    return error;
  }
  return pc.files.close(handle, error) ? 0 : error;
}

TEST(DosFiles, ASymlinkIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  if (!as_root()) GTEST_SKIP() << "links of other users can only be made as root";
  ScratchPc sim;  // the door runs as root, in a directory of its own
  // A directory of the BBS's user that every user may write to, as nodes share one.
  const std::string shared = sim.dir.path() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  // mkdir takes the umask's bits away from the mode it is given, so the write permission for
  // everyone has to be set again with chmod.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), kBbsUser, kBbsUser), 0);
  sim.dir.write("elsewhere.lst", "listed\r\n");
  const std::string target = sim.dir.path() + "/elsewhere.lst";
  struct Case {
    const char* what;
    std::string link;  // DOS path of the link
    uid_t owner;
    bool followed;
  };
  const Case cases[] = {
      {"the door's own link", "shared\\DOOR.LST", 0, true},
      {"the link of the directory's owner", "shared\\SYSOP.LST", kBbsUser, true},
      {"another user's link in a shared directory", "shared\\OTHER.LST", kOtherUser, false},
      {"another user's link in the door's directory", "OTHER.LST", kOtherUser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The link does not exist yet, so this gives the name as spelled inside the directory that
    // does, which is where symlink then makes it.
    std::string link = host_of(*sim.pc, c.link);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target,
    // leaving every link owned by root.
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    uint16_t handle, error = 0, done;
    bool read = sim.pc->files.open(c.link, open_mode::kRead | open_mode::kDenyNone, handle, error);
    EXPECT_EQ(read, c.followed);
    if (read) {
      EXPECT_EQ(read_handle(*sim.pc, handle), "listed\r\n");
      ASSERT_TRUE(sim.pc->files.close(handle, error));
    } else {
      EXPECT_EQ(error, dos_error::kAccessDenied);
    }
    const uint8_t append_mode = open_mode::kReadWrite | open_mode::kCompatibility;
    bool opened = sim.pc->files.open_or_create(c.link, append_mode, handle, error);
    EXPECT_EQ(opened, c.followed);
    if (opened) {
      uint32_t at;
      ASSERT_TRUE(sim.pc->files.seek(handle, 0, SeekFrom::kEnd, at, error));
      ASSERT_TRUE(
          sim.pc->files.write(handle, reinterpret_cast<const uint8_t*>("+"), 1, done, error));
      ASSERT_TRUE(sim.pc->files.close(handle, error));
    }
    EXPECT_EQ(replace(*sim.pc, c.link, "replaced") == 0, c.followed);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // For a followed link the replacement also overwrites the "+" appended just before. For a
    // refused one the original line must have survived both attempts to change it.
    EXPECT_EQ(sim.dir.read("elsewhere.lst"), c.followed ? "replaced" : "listed\r\n");
    // All the links lead to this one file, so it is put back before the next case.
    sim.dir.write("elsewhere.lst", "listed\r\n");
  }
  // A trusted link that leads on to an untrusted one is not followed to its end.
  const std::string hop = shared + "/HOP.LST";
  ASSERT_EQ(symlink(target.c_str(), hop.c_str()), 0);
  ASSERT_EQ(lchown(hop.c_str(), kOtherUser, kOtherUser), 0);
  // CHAIN.LST belongs to the door's user and would be followed by itself. It leads to HOP.LST,
  // whose owner is neither that user nor the owner of the shared directory, so the ownership rule
  // has to be applied to each link on the way.
  ASSERT_EQ(symlink(hop.c_str(), (sim.dir.path() + "/CHAIN.LST").c_str()), 0);
  uint16_t handle, error = 0;
  EXPECT_FALSE(
      sim.pc->files.open("CHAIN.LST", open_mode::kRead | open_mode::kDenyNone, handle, error));
  EXPECT_EQ(error, dos_error::kAccessDenied);
}

TEST(DosFiles, NothingIsCreatedOrTruncatedThroughASymlink) {
  ScratchPc sim;
  sim.dir.write("kept.txt", "kept");
  const std::string& d = sim.dir.path();
  ASSERT_EQ(symlink((d + "/kept.txt").c_str(), (d + "/RNTemp.Log").c_str()), 0);
  // Both links belong to the user running the test, so their ownership is no reason to refuse
  // them. What is refused here is creating or truncating through a link.
  ASSERT_EQ(symlink((d + "/missing.txt").c_str(), (d + "/RNUser.LST").c_str()), 0);
  uint16_t handle, error = 0;
  EXPECT_FALSE(sim.pc->files.create("RNTemp.Log", handle, error));
  EXPECT_EQ(error, dos_error::kAccessDenied);
  EXPECT_FALSE(sim.pc->files.create_exclusive("rntemp.log", handle, error));
  EXPECT_EQ(error, dos_error::kAccessDenied);
  EXPECT_EQ(sim.dir.read("kept.txt"), "kept");
  // A link that leads nowhere yet: the file it names is not made.
  const uint8_t append_mode = open_mode::kReadWrite | open_mode::kCompatibility;
  EXPECT_FALSE(sim.pc->files.open_or_create("RNUser.LST", append_mode, handle, error));
  // A link to a missing file counts as a missing file for open_or_create (error 2), while the
  // replacement below refuses the same link with error 5. In neither case may "missing.txt"
  // appear.
  EXPECT_EQ(error, dos_error::kFileNotFound);
  EXPECT_EQ(replace(*sim.pc, "RNUser.LST", "new"), dos_error::kAccessDenied);
  EXPECT_FALSE(sim.dir.exists("missing.txt"));
}

TEST(DosFiles, OnlyRegularFilesAreOpenedAndNothingWaits) {
  ScratchPc sim;
  const std::string& d = sim.dir.path();
  // An ordinary open of a pipe for reading blocks until some program writes to it, so a service
  // that did not guard against this would hang the test rather than fail it.
  ASSERT_EQ(mkfifo((d + "/PIPE.LST").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((d + "/DIR.LST").c_str(), 0777), 0);
  ASSERT_EQ(symlink("/dev/null", (d + "/NULL.LST").c_str()), 0);
  const uint8_t read_mode = open_mode::kRead | open_mode::kDenyNone;
  const uint8_t append_mode = open_mode::kReadWrite | open_mode::kCompatibility;
  // Wraps the five ways of opening in one signature, so that each of them is tried on each kind of
  // file. The handle is dropped, as no open here is expected to succeed.
  const std::function<bool(const char*, uint16_t&)> opens[] = {
      [&](const char* p, uint16_t& e) {
        uint16_t h;
        return sim.pc->files.open(p, read_mode, h, e);
      },
      [&](const char* p, uint16_t& e) {
        uint16_t h;
        return sim.pc->files.open_or_create(p, append_mode, h, e);
      },
      [&](const char* p, uint16_t& e) {
        uint16_t h;
        return sim.pc->files.create(p, h, e);
      },
      [&](const char* p, uint16_t& e) {
        uint16_t h;
        return sim.pc->files.create_exclusive(p, h, e);
      },
      [&](const char* p, uint16_t& e) {
        uint16_t h;
        return sim.pc->files.create_replacement(p, h, e);
      },
  };
  for (const char* path : {"pipe.lst", "dir.lst", "null.lst"}) {
    for (size_t i = 0; i < std::size(opens); ++i) {
      SCOPED_TRACE(std::string(path) + ", open " + std::to_string(i + 1));
      uint16_t error = 0;
      EXPECT_FALSE(opens[i](path, error));
      EXPECT_EQ(error, dos_error::kAccessDenied);
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(d + "/PIPE.LST"));
  // Also shows that no attempt left a new file behind, such as a fresh file for a replacement that
  // was then refused.
  EXPECT_EQ(entries(d), (std::vector<std::string>{"DIR.LST", "NULL.LST", "PIPE.LST"}));
}

TEST(DosFiles, AReplacementOfAFileWithOtherNamesIsWrittenInPlace) {
  ScratchPc sim;
  std::filesystem::create_directories(sim.dir.path() + "/node1");
  sim.dir.write("SFDOORS.DAT", "old text, longer than the new");
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
  // A hard link gives the file a second name. Renaming a fresh file over one name would leave the
  // other with the old text, so this case has to rewrite the file itself: the inode and the link
  // count stay the same.
  ASSERT_EQ(link(path.c_str(), (sim.dir.path() + "/node1/SFDOORS.DAT").c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(replace(*sim.pc, "SFDOORS.DAT", "new text"), 0);
  // The new text is shorter than the old, so this also checks that nothing of the old text remains
  // behind it.
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new text");
  EXPECT_EQ(sim.dir.read("node1/SFDOORS.DAT"), "new text");
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(entries(sim.dir.path()), (std::vector<std::string>{"SFDOORS.DAT", "node1"}));

  // Written in place too, the text reaches the file only at the close, and a program that ends
  // before it leaves the old text.
  uint16_t handle, error, done;
  ASSERT_TRUE(sim.pc->files.create_replacement("SFDOORS.DAT", handle, error));
  ASSERT_TRUE(
      sim.pc->files.write(handle, reinterpret_cast<const uint8_t*>("half"), 4, done, error));
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new text");
  // Destroying the Pc with the handle still open stands for a program that ends without closing
  // its file.
  sim.pc.reset();
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new text");
}

TEST(DosFiles, AReplacementNeverKeepsSetIdBits) {
  ScratchPc sim;
  sim.dir.write("SFDOORS.DAT", "old");
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
  // 06640 is 0640 plus the set-user-ID and set-group-ID bits. The replacement keeps the 0640 and
  // drops the 06000.
  ASSERT_EQ(chmod(path.c_str(), 06640), 0);
  EXPECT_EQ(replace(*sim.pc, "SFDOORS.DAT", "new"), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new");
}

TEST(DosFiles, AReplacementAsRootKeepsTheOwnerAndGroup) {
  if (!as_root()) GTEST_SKIP() << "files of other users can only be made as root";
  ScratchPc sim;
  sim.dir.write("SFDOORS.DAT", "old");
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
  // The group number differs from the user number, so exchanging the two while copying the
  // ownership would be noticed.
  ASSERT_EQ(chown(path.c_str(), kBbsUser, kBbsUser + 1), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(replace(*sim.pc, "SFDOORS.DAT", "new"), 0);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
  EXPECT_EQ(after.st_uid, kBbsUser);
  EXPECT_EQ(after.st_gid, kBbsUser + 1);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "new");
}

/// Runs `body` in a child process in which the system call `nr` fails with EIO: every call, or
/// with `flag` only the calls whose third argument has that flag. Gives the body's result.
int with_failing_call(int nr, uint32_t flag, const std::function<int()>& body) {
  // A seccomp filter cannot be taken off again, so it is installed in a child; the test process
  // keeps its system calls working.
  pid_t pid = fork();
  if (pid == 0) {
    constexpr uint32_t kFail = SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA);
    // Jumps count instructions to skip. Another system call skips four and reaches the final
    // ALLOW. For `nr`, the third argument is masked with `flag`: if the flag is set, the next
    // instruction returns the error, otherwise one is skipped and the call is allowed. With `flag`
    // 0 the masked value is 0 and equals the flag, so every call of `nr` fails.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4),
        // The low half of the third argument, on a little-endian machine.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flag),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flag, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kFail),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // The kernel lets a process without privileges install a filter only after it has given up
    // gaining new ones, so the first prctl has to come before the second.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
      // 255 is kept for a filter that could not be installed, so `body` should not return it. An
      // exit status holds 8 bits; the DOS errors returned here, up to 101, fit.
      _exit(255);
    }
    // _exit skips destructors and exit handlers, so the child does not delete the scratch
    // directory that the parent is about to check.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DosFiles, EveryStepOfAReplacementIsCheckedAndAFailureLeavesTheOldFile) {
  struct Case {
    const char* what;
    int nr;
    uint32_t flag;
    bool needs_root;  // the fresh file must change owner, which only root does
  };
  // Flag 0 makes every call of that number fail. For openat the flags are the third argument, so
  // O_DIRECTORY picks out the opening of directories and lets ordinary files be opened. That
  // failure must be met before the new name is in place, or the old text would already be gone.
  const Case cases[] = {
      {"the owner cannot be given back", SYS_fchown, 0, true},
      {"the permissions cannot be given back", SYS_fchmod, 0, false},
      {"the file cannot be flushed", SYS_fsync, 0, false},
      {"the directory cannot be opened to flush the new name", SYS_openat, O_DIRECTORY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !as_root()) continue;
    ScratchPc sim;
    sim.dir.write("SFDOORS.DAT", "old");
    if (c.needs_root) {
      // With the old file owned by another user, the fresh file that root creates has to be handed
      // over, which brings the failing fchown into play.
      ASSERT_EQ(chown((sim.dir.path() + "/SFDOORS.DAT").c_str(), kBbsUser, 0), 0);
    }
    // The child works on its own copy of the Pc but on the same directory, so the parent can check
    // on the disk what the failed replacement left.
    int result =
        with_failing_call(c.nr, c.flag, [&] { return replace(*sim.pc, "SFDOORS.DAT", "new"); });
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 255) << "the system call could not be made to fail";
    EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "old");
    EXPECT_EQ(entries(sim.dir.path()), std::vector<std::string>{"SFDOORS.DAT"});
  }
}

// With changes refused, every service that would create, change or delete a file fails with
// error 5 and the directory stays as it was; reading goes on as before.
TEST(DosFiles, RefusedChangesLeaveEveryFileAsItWas) {
  ScratchPc sim;
  sim.dir.write("LIST.TXT", "kept\r\n");
  DosFiles& files = sim.pc->files;
  // The class offers no way to allow changes again, and this applies to its own services alone:
  // LIST.TXT was written beforehand by the scratch directory's helper.
  files.refuse_changes();
  uint16_t handle, error;
  const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
      {"open for writing",
       [&] { return files.open("LIST.TXT", open_mode::kWrite, handle, error); }},
      {"open or create",
       [&] { return files.open_or_create("NEW.TXT", open_mode::kReadWrite, handle, error); }},
      {"create", [&] { return files.create("LIST.TXT", handle, error); }},
      {"create exclusive", [&] { return files.create_exclusive("NEW.TXT", handle, error); }},
      {"replacement", [&] { return files.create_replacement("LIST.TXT", handle, error); }},
      {"remove", [&] { return files.remove("LIST.TXT", error); }},
  };
  for (const auto& [what, change] : changes) {
    // Cleared before each change, so an error 5 left by the previous one cannot pass for this
    // one's. The lambdas all share `handle` and `error` by reference.
    error = 0;
    EXPECT_FALSE(change()) << what;
    EXPECT_EQ(error, dos_error::kAccessDenied) << what;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()), {}), 1);
  ASSERT_TRUE(files.open("list.txt", open_mode::kRead, handle, error));
  EXPECT_EQ(read_handle(*sim.pc, handle), "kept\r\n");
  EXPECT_TRUE(files.close(handle, error));
}

// may_write asks the host's permissions for this user without opening anything: the file
// itself when it exists, its directory when it does not. As the superuser every file may be
// written, so the refusals are asked as nobody.
TEST(DosFiles, MayWriteAsksTheFileOrItsDirectory) {
  ScratchPc sim;
  sim.dir.write("OPEN.TXT", "");
  sim.dir.write("SHUT.TXT", "");
  std::filesystem::create_directory(sim.dir.path() + "/shut");
  // The modes are set explicitly so that the umask has no say. 0755 lets another user look names
  // up in the scratch directory but not create any. "shut" with 0555 refuses new files even to its
  // owner, so that case holds with and without root.
  chmod(sim.dir.path().c_str(), 0755);
  chmod((sim.dir.path() + "/OPEN.TXT").c_str(), 0666);
  chmod((sim.dir.path() + "/SHUT.TXT").c_str(), 0444);
  chmod((sim.dir.path() + "/shut").c_str(), 0555);
  uint16_t error = 0;
  EXPECT_FALSE(sim.pc->files.may_write("NO\\SUCH\\FILE.TXT", error));
  EXPECT_EQ(error, dos_error::kPathNotFound);
  struct Case {
    const char* path;
    bool may;
  };
  // A new file in the directory: only its owner may create one (as root the child becomes
  // another user; otherwise it is the owner).
  const Case cases[] = {{"open.txt", true},
                        {"NEW.TXT", !as_root()},
                        {"SHUT.TXT", false},
                        {"SHUT\\NEW.TXT", false}};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. Status 100 tells a failed change of user apart from wrong answers.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    int wrong = 0;
    for (const Case& c : cases) {
      uint16_t e = 0;
      bool may = sim.pc->files.may_write(c.path, e);
      // Adds a digit 1 for each wrong case, giving 1, 11, 111 or 1111. The exit status keeps the
      // low 8 bits, and 1111 still comes out as 87, so no number of mistakes turns into the 0 of
      // success.
      if (may != c.may || (!may && e != dos_error::kAccessDenied)) wrong = wrong * 10 + 1;
    }
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The directory's owner may create a file in it.
  EXPECT_TRUE(sim.pc->files.may_write("NEW.TXT", error));
}

}  // namespace
}  // namespace tarvance
