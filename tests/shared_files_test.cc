// Whole visits of a verified caller with the door run as another user than the BBS, in
// directories that the nodes and their users share: SFDOORS.DAT written back where the
// directory, its owner, its links or its mode forbid a replacement, symlinks that lead the
// door's files elsewhere, and names found in two spellings. Making files of other users takes
// root, as CI runs; each visit runs in a child that has become the door's user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "sim/hayes_modem.h"

namespace tarvance {
namespace {

using testing::become_user;
using testing::ChildVisit;
using testing::agreeable;
using testing::crlf_lines;
using testing::numbered_messages;
using testing::run_visit;
using testing::run_visit_in_child;
using testing::sample_door_file;
using testing::SimPc;
using testing::SimPcOptions;

constexpr uid_t kBbs = 65533;    // the BBS: owns the node directory and writes the door file
constexpr uid_t kDoor = 65534;   // nobody: the door's own user
constexpr uid_t kOther = 65532;  // another user, who may write to the shared data directory
constexpr gid_t kBbsGroup = 65533;
constexpr gid_t kDoorGroup = 65534;

const char kVictim[] = "precious\r\n";

struct stat stat_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

void own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  if (!std::filesystem::is_symlink(path)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

/// A node directory of the BBS's user holding SFDOORS.DAT, a data directory "data" (RNFiles)
/// that every user may write to, a modem on COM1 and a caller who answers and gives the right
/// password. Everything belongs to the BBS's user until a case says otherwise.
struct SharedVisit {
  SharedVisit() : sim(with_data_dir()) {
    const std::string& d = sim.dir.path();
    std::filesystem::create_directory(d + "/data");
    sim.dir.write("SFDOORS.DAT", sample_door_file());
    sim.dir.write("data/MESSAGES.TXT", numbered_messages());
    sim.dir.write("data/RNAreaCd.LST", "415\r\n");
    sim.dir.write("data/RNUser.LST", "");
    sim.dir.write("data/victim.txt", kVictim);
    own(d, kBbs, kBbsGroup, 0755);
    own(d + "/SFDOORS.DAT", kBbs, kBbsGroup, 0666);
    own(d + "/data", kBbs, kBbsGroup, 0777);
    for (const char* name : {"MESSAGES.TXT", "RNAreaCd.LST", "victim.txt"}) {
      own(d + "/data/" + name, kBbs, kBbsGroup, 0644);
    }
    own(d + "/data/RNUser.LST", kBbs, kBbsGroup, 0666);
    HayesModemOptions options;
    options.caller = agreeable();
    modem = &sim.attach_modem(std::move(options));
    modem->on_dial(
        FarEnd::answers(CallerScript().wait_for("Enter your Password: ").type("SECRET\r"), 5000));
  }
  static SimPcOptions with_data_dir() {
    SimPcOptions o;
    o.environment = {"RNFiles=data"};
    return o;
  }
  std::string path(const std::string& name) const { return sim.dir.path() + "/" + name; }
  /// A symlink `name` to `target`, owned by `owner`.
  void link(const std::string& name, const std::string& target, uid_t owner) {
    std::filesystem::remove(path(name));
    std::filesystem::create_symlink(target, path(name));
    own(path(name), owner, owner, 0);
  }
  /// The visit as the door's user in `groups` besides its own; as root when `uid` is 0.
  ChildVisit run(uid_t uid = kDoor, std::vector<gid_t> groups = {}, bool logging = false) {
    Settings s;
    s.logging_enabled = logging;
    return run_visit_in_child(sim, s, [=] {
      if (uid != 0) become_user(uid, kDoorGroup, groups);
    });
  }
  bool upgraded(const std::string& name = "SFDOORS.DAT") const {
    return crlf_lines(sim.dir.read(name)).at(10) == "10";
  }
  /// Anything the door left in the node directory besides the files named.
  std::vector<std::string> strays(const std::vector<std::string>& expected) const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(sim.dir.path())) {
      std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        found.push_back(name);
      }
    }
    return found;
  }

  SimPc sim;
  HayesModem* modem;
};

bool as_root() { return geteuid() == 0; }

TEST(SharedFiles, SfdoorsDatIsWrittenBackAsTheBbsCanStillUseIt) {
  if (!as_root()) GTEST_SKIP() << "files of other users can only be made as root";
  enum class Written { kInPlace, kReplaced, kNot };
  struct Case {
    const char* what;
    mode_t directory_mode;
    uid_t file_owner;
    gid_t file_group;
    mode_t file_mode;
    bool hard_link;   // a second name, node2.dat, for the same file
    uid_t door;       // 0: the door runs as root
    gid_t door_also;  // a group of the door's besides its own, or 0
    Written written;
    mode_t mode_after;
  };
  const Case cases[] = {
      {"the directory read-only, the file writable", 0755, kBbs, kBbsGroup, 0666, false, kDoor, 0,
       Written::kInPlace, 0666},
      {"the directory writable, the file the BBS's alone", 0777, kBbs, kBbsGroup, 0644, false,
       kDoor, 0, Written::kNot, 0644},
      {"the directory writable, the file the BBS's group's too", 0777, kBbs, kBbsGroup, 0664, false,
       kDoor, kBbsGroup, Written::kInPlace, 0664},
      {"the door's own file", 0777, kDoor, kDoorGroup, 0640, false, kDoor, 0, Written::kReplaced,
       0640},
      {"the door's own file with a second name", 0777, kDoor, kDoorGroup, 0640, true, kDoor, 0,
       Written::kInPlace, 0640},
      {"the door's own file with its set-group-ID bit", 0777, kDoor, kDoorGroup, 02640, false,
       kDoor, 0, Written::kReplaced, 0640},
      {"the BBS's file with set-id bits, the door as root", 0755, kBbs, kBbsGroup, 06640, false, 0,
       0, Written::kReplaced, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedVisit t;
    own(t.sim.dir.path(), kBbs, kBbsGroup, c.directory_mode);
    own(t.path("SFDOORS.DAT"), c.file_owner, c.file_group, c.file_mode);
    if (c.hard_link) {
      ASSERT_EQ(::link(t.path("SFDOORS.DAT").c_str(), t.path("node2.dat").c_str()), 0);
    }
    const struct stat before = stat_of(t.path("SFDOORS.DAT"));
    ChildVisit r =
        t.run(c.door, c.door_also ? std::vector<gid_t>{c.door_also} : std::vector<gid_t>{});
    const struct stat after = stat_of(t.path("SFDOORS.DAT"));
    if (c.written == Written::kNot) {
      EXPECT_EQ(r.exit_code, 5);
      EXPECT_NE(r.screen.find("Runtime error 5: File access denied."), std::string::npos)
          << r.screen;
      EXPECT_NE(r.screen.find("File: SFDOORS.DAT"), std::string::npos) << r.screen;
      EXPECT_EQ(r.screen.find("Congratulations"), std::string::npos) << r.screen;
      EXPECT_EQ(t.sim.dir.read("SFDOORS.DAT"), sample_door_file());
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.screen;
      EXPECT_NE(r.screen.find("Now returning to BBS..."), std::string::npos) << r.screen;
      EXPECT_TRUE(t.upgraded());
      EXPECT_TRUE(!c.hard_link || t.upgraded("node2.dat"));
    }
    EXPECT_EQ(after.st_ino == before.st_ino, c.written != Written::kReplaced);
    EXPECT_EQ(after.st_uid, c.file_owner);
    EXPECT_EQ(after.st_gid, c.file_group);
    EXPECT_EQ(after.st_mode & 07777, c.mode_after);
    std::vector<std::string> files = {"SFDOORS.DAT", "data"};
    if (c.hard_link) files.push_back("node2.dat");
    EXPECT_EQ(t.strays(files), std::vector<std::string>{});
  }
}

TEST(SharedFiles, ASymlinkLeadsTheDoorOnlyWhereItsOwnerMayLeadIt) {
  if (!as_root()) GTEST_SKIP() << "links of other users can only be made as root";
  struct Case {
    const char* what;
    std::string link;    // in the node directory
    std::string target;  // relative to the link
    uid_t owner;
    bool logging;
    int exit_code;
    const char* local_line;
    bool upgraded;
  };
  const Case cases[] = {
      {"another user's RNTemp.Log", "data/RNTemp.Log", "victim.txt", kOther, true, 0,
       "Error Opening Log File.  Program Halted.", false},
      // Created afresh with every visit, the temporary log is never a link, even the door's own.
      {"the door's own RNTemp.Log", "data/RNTemp.Log", "victim.txt", kDoor, true, 0,
       "Error Opening Log File.  Program Halted.", false},
      // The list is opened before the door file is written: no level without its number.
      {"another user's RNUser.LST", "data/RNUser.LST", "victim.txt", kOther, false, 5,
       "Runtime error 5: File access denied.", false},
      {"another user's SFDOORS.DAT", "SFDOORS.DAT", "data/victim.txt", kOther, false, 0,
       "Can't find SFDOORS.DAT in this directory.  Returning to BBS.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedVisit t;
    own(t.path("data/victim.txt"), kDoor, kDoorGroup, 0644);  // the door could write to it
    t.link(c.link, c.target, c.owner);
    ChildVisit r = t.run(kDoor, {}, c.logging);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.screen.find(c.local_line), std::string::npos) << r.screen;
    EXPECT_EQ(t.sim.dir.read("data/victim.txt"), kVictim);
    EXPECT_TRUE(std::filesystem::is_symlink(t.path(c.link)));
    EXPECT_EQ(c.link != "SFDOORS.DAT" && t.upgraded(), c.upgraded);
  }
}

TEST(SharedFiles, TheSysopsOwnLinksToFilesKeptElsewhereStillWork) {
  if (!as_root()) GTEST_SKIP() << "files of other users can only be made as root";
  SharedVisit t;
  // The verified numbers and the door file kept in directories of the BBS's own, reached by
  // links of the BBS's user, who owns the directories that hold them.
  std::filesystem::create_directory(t.path("lists"));
  std::filesystem::create_directory(t.path("node1"));
  t.sim.dir.write("lists/users.lst", "");
  t.sim.dir.write("node1/SFDOORS.DAT", sample_door_file());
  own(t.path("lists"), kBbs, kBbsGroup, 0755);
  own(t.path("node1"), kBbs, kBbsGroup, 0755);
  own(t.path("lists/users.lst"), kBbs, kBbsGroup, 0666);
  own(t.path("node1/SFDOORS.DAT"), kBbs, kBbsGroup, 0666);
  t.link("data/RNUser.LST", "../lists/users.lst", kBbs);
  t.link("SFDOORS.DAT", "node1/SFDOORS.DAT", kBbs);
  ChildVisit r = t.run();
  EXPECT_EQ(r.exit_code, 0) << r.screen;
  EXPECT_EQ(t.sim.dir.read("lists/users.lst"), "415-555-0123, JOHN SMITH\r\n");
  EXPECT_TRUE(t.upgraded("node1/SFDOORS.DAT"));
  EXPECT_TRUE(std::filesystem::is_symlink(t.path("SFDOORS.DAT")));
  EXPECT_TRUE(std::filesystem::is_symlink(t.path("data/RNUser.LST")));
}

TEST(SharedFiles, TheHostsOwnSpellingWinsOverAStaleFileInAnotherCase) {
  SimPcOptions o;
  o.environment = {"RNFiles=data"};
  SimPc sim(o);
  std::filesystem::create_directory(sim.dir.path() + "/data");
  // Left from another program: a caller already at level 99, and other messages.
  const std::string stale_door = sample_door_file({{11, "99"}});
  sim.dir.write("sfdoors.dat", stale_door);
  sim.dir.write("SFDOORS.DAT", sample_door_file());
  sim.dir.write("data/messages.txt", "stale slot\r\n");
  sim.dir.write("data/MESSAGES.TXT", numbered_messages());
  sim.dir.write("data/RNAreaCd.LST", "415\r\n");
  HayesModemOptions options;
  options.caller = agreeable();
  HayesModem& modem = sim.attach_modem(std::move(options));
  modem.on_dial(
      FarEnd::answers(CallerScript().wait_for("Enter your Password: ").type("SECRET\r"), 5000));
  EXPECT_EQ(run_visit(sim, Settings()).exit_code, 0);
  EXPECT_EQ(crlf_lines(sim.dir.read("SFDOORS.DAT")).at(10), "10");
  EXPECT_EQ(sim.dir.read("sfdoors.dat"), stale_door);
  EXPECT_EQ(modem.transcript().to_modem().find("stale slot"), std::string::npos);
}

}  // namespace
}  // namespace tarvance
