#include "pc/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "pc/pc.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::TempDir;

// A virtual PC on simulated time whose DOS current directory is a fresh scratch directory.
struct ScratchPc {
  explicit ScratchPc(std::vector<std::string> environment = {}) {
    PcConfig config;
    config.environment = std::move(environment);
    config.directory = dir.path();
    config.catch_signals = false;
    pc = std::make_unique<Pc>(clock, std::move(config));
  }
  int64_t now_ms() const { return clock.now_us() / 1000; }

  SimClock clock;
  TempDir dir;
  std::unique_ptr<Pc> pc;
};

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
  for (const Case& c : cases) {
    EXPECT_EQ(host_of(*sim.pc, c.dos), c.host) << c.dos;
  }
}

TEST(DosFiles, AnExactSpellingWinsOverAnotherCase) {
  ScratchPc sim;
  sim.dir.write("RNUser.LST", "a");
  sim.dir.write("rnuser.lst", "b");
  EXPECT_EQ(host_of(*sim.pc, "rnuser.lst"), sim.dir.path() + "/rnuser.lst");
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
  for (char& c : dos_form) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  EXPECT_EQ(host_of(*sim.pc, "d:\\bbs\\doors\\RNUser.LST"), d + "/BBS/Doors/RNUser.LST");
  EXPECT_EQ(host_of(*sim.pc, "D:RNUser.LST"), d + "/RNUser.LST");
  // A drive without a host directory of its own is the host's root.
  EXPECT_EQ(host_of(*sim.pc, "C:" + dos_form + "\\bbs\\DOORS\\x"), d + "/BBS/Doors/x");
  EXPECT_EQ(host_of(*sim.pc, "C:RNUser.LST"), sim.dir.path() + "/RNUser.LST");
}

TEST(DosFiles, CodePage437NamesBecomeUtf8) {
  ScratchPc sim;
  uint16_t handle, error;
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
  EXPECT_FALSE(sim.pc->files.open("plain", 0x07, handle, error));
  EXPECT_EQ(error, dos_error::kInvalidAccessCode);
  EXPECT_FALSE(sim.pc->files.close(99, error));
  EXPECT_EQ(error, dos_error::kInvalidHandle);
}

TEST(DosFiles, ReadWriteSeekAndTruncatingCreate) {
  ScratchPc sim;
  sim.dir.write("f.txt", "old contents");
  DosFiles& files = sim.pc->files;
  uint16_t handle, error, done;
  ASSERT_TRUE(files.create("F.TXT", handle, error));
  EXPECT_EQ(handle, DosFiles::kFirstHandle);
  ASSERT_TRUE(files.write(handle, reinterpret_cast<const uint8_t*>("abcdef"), 6, done, error));
  EXPECT_EQ(done, 6);
  uint32_t position;
  ASSERT_TRUE(files.seek(handle, 2, SeekFrom::kStart, position, error));
  EXPECT_EQ(read_handle(*sim.pc, handle), "cdef");
  ASSERT_TRUE(files.seek(handle, 0, SeekFrom::kEnd, position, error));
  EXPECT_EQ(position, 6u);
  ASSERT_TRUE(files.close(handle, error));
  EXPECT_EQ(sim.dir.read("f.txt"), "abcdef");
  ASSERT_TRUE(files.remove("f.TXT", error));
  EXPECT_FALSE(sim.dir.exists("f.txt"));
}

// The host file is read ahead of the program; a write, a seek and the end of the file must
// still be where the program's own reads have brought it.
TEST(DosFiles, ReadingAheadKeepsTheProgramsPosition) {
  ScratchPc sim;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
  sim.dir.write("f.txt", content);
  DosFiles& files = sim.pc->files;
  uint16_t handle, error, done;
  uint8_t buffer[128];
  ASSERT_TRUE(files.open("F.TXT", open_mode::kReadWrite | open_mode::kDenyNone, handle, error));
  ASSERT_TRUE(files.read(handle, buffer, 128, done, error));
  EXPECT_EQ(done, 128);
  uint32_t position;
  ASSERT_TRUE(files.seek(handle, 2, SeekFrom::kCurrent, position, error));
  EXPECT_EQ(position, 130u);
  ASSERT_TRUE(files.read(handle, buffer, 10, done, error));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), content.substr(130, 10));
  ASSERT_TRUE(files.write(handle, reinterpret_cast<const uint8_t*>("XYZ"), 3, done, error));
  ASSERT_TRUE(files.seek(handle, 0, SeekFrom::kCurrent, position, error));
  EXPECT_EQ(position, 143u);
  EXPECT_EQ(read_handle(*sim.pc, handle), content.substr(143));
  // Text added behind the end that the reads reached is read on, as DOS reads it.
  {
    std::ofstream more(sim.dir.path() + "/f.txt", std::ios::binary | std::ios::app);
    more << "MORE";
  }
  EXPECT_EQ(read_handle(*sim.pc, handle), "MORE");
  ASSERT_TRUE(files.close(handle, error));
  EXPECT_EQ(sim.dir.read("f.txt"), content.substr(0, 140) + "XYZ" + content.substr(143) + "MORE");
}

TEST(DosFiles, HandlesRunOutAtTwenty) {
  ScratchPc sim;
  sim.dir.write("f", "x");
  uint16_t handle, error = 0;
  int opened = 0;
  while (sim.pc->files.open("f", open_mode::kRead | open_mode::kDenyNone, handle, error)) ++opened;
  EXPECT_EQ(opened, DosFiles::kMaxHandles - DosFiles::kFirstHandle);
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
}

// Another node's exclusive lock on the file, taken through its own open.
class OtherNode {
 public:
  explicit OtherNode(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherNode() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(DosFiles, AWriterWaitsABoundedTimeForAnotherNodesLock) {
  ScratchPc sim;
  sim.dir.write("RNUser.LST", "line\r\n");
  OtherNode other(sim.dir.path() + "/RNUser.LST");
  const uint8_t append_mode = open_mode::kReadWrite | open_mode::kCompatibility;
  uint16_t handle, error = 0;
  int64_t start = sim.now_ms();
  EXPECT_FALSE(sim.pc->files.open("rnuser.lst", append_mode, handle, error));
  EXPECT_EQ(error, dos_error::kAccessDenied);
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
  EXPECT_LT(sim.now_ms() - start, 3100);
  // Now this open holds the lock against everyone else.
  int fd = ::open((sim.dir.path() + "/RNUser.LST").c_str(), O_RDWR);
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
  ASSERT_TRUE(sim.pc->files.open_or_create("NEW.LOG", mode, handle, error));
  EXPECT_EQ(read_handle(*sim.pc, handle), "kept");
  ASSERT_TRUE(sim.pc->files.close(handle, error));
}

TEST(DosFiles, AReplacementTakesEffectOnlyAtTheClose) {
  ScratchPc sim;
  sim.dir.write("SFDOORS.DAT", "old");
  const std::string path = sim.dir.path() + "/SFDOORS.DAT";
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
    other.pc->directory = sim.dir.path();
    uint16_t handle, error, done;
    ASSERT_TRUE(other.pc->files.create_replacement("SFDOORS.DAT", handle, error));
    ASSERT_TRUE(
        other.pc->files.write(handle, reinterpret_cast<const uint8_t*>("half"), 4, done, error));
    // The program ends without closing it.
  }
  EXPECT_EQ(sim.dir.read("SFDOORS.DAT"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sim.dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// With changes refused, every service that would create, change or delete a file fails with
// error 5 and the directory stays as it was; reading goes on as before.
TEST(DosFiles, RefusedChangesLeaveEveryFileAsItWas) {
  ScratchPc sim;
  sim.dir.write("LIST.TXT", "kept\r\n");
  DosFiles& files = sim.pc->files;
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
  const Case cases[] = {
      {"open.txt", true}, {"NEW.TXT", false}, {"SHUT.TXT", false}, {"SHUT\\NEW.TXT", false}};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    int wrong = 0;
    for (const Case& c : cases) {
      uint16_t e = 0;
      bool may = sim.pc->files.may_write(c.path, e);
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
