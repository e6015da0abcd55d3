#pragma once
// Synchronet's part in a visit, for the host tests: one node of a Synchronet BBS that runs the
// door as a native external program whose BBS drop file type is SpitFire. Before the door
// starts it deletes MODUSER.DAT and writes the 32-line SFDOORS.DAT into the node directory
// (CR LF or, for a native program, LF line ends); the door runs in its own start-up
// directory with Synchronet's environment. After the door ends it applies MODUSER.DAT to the
// user's record by Synchronet's reading rules and deletes it. The sysop's command line sets
// TARVANCE_HOST and TARVANCE_DOOR_FILE (%f), as a shell command line does.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tarvance::testing {

/// The fields of a Synchronet user record that the drop file shows or MODUSER.DAT changes.
struct SynchronetUser {
  int number = 27;
  std::string name = "JOHN SMITH";
  std::string password = "SECRET";
  std::string phone = "415-555-0123";
  std::string location = "San Francisco, CA";
  int level = 5;
  int64_t credits = 0;
  /// Flag sets 1 and 2, exemptions, restrictions (MODUSER.DAT lines 4 to 7), then flag sets
  /// 3 and 4 and the rest (lines 10 to 17); each a set of the letters A to Z.
  std::array<std::string, 12> flag_sets = {"AB", "", "", "", "", "", "", "", "", "", "", ""};
  uint32_t expires = 0;  // Unix time; 0 never
  int64_t minute_bank = 0;

  bool operator==(const SynchronetUser&) const = default;
};

enum class DropLineEnds { kCrLf, kLf };

/// A node's directories under one scratch root: the node directory, where the drop file and
/// MODUSER.DAT lie, and Synchronet's ctrl, data and exec directories.
class SynchronetNode {
 public:
  SynchronetNode();

  /// The node directory, ending in "/" as Synchronet gives it.
  std::string node_dir() const { return root_.path() + "/node1/"; }
  /// The drop file's full path, Synchronet's %f.
  std::string drop_file() const { return node_dir() + "SFDOORS.DAT"; }

  /// What Synchronet does before it starts the door: deletes MODUSER.DAT and writes the drop
  /// file for `user`, logged on at `logon_s` seconds after midnight, at `now_s`.
  void prepare_program(const SynchronetUser& user, DropLineEnds ends, int logon_s, int now_s) const;
  /// The drop file exactly as prepare_program writes it.
  std::string drop_file_text(const SynchronetUser& user, DropLineEnds ends, int logon_s,
                             int now_s) const;
  /// The environment of the door: Synchronet's own for a native program, and the door's
  /// settings from the sysop's command line.
  std::vector<std::string> environment() const;
  /// What Synchronet does after the door ends: applies MODUSER.DAT, when there is one, to
  /// `user` and deletes it. False when there was none.
  bool finish_program(SynchronetUser& user) const;

  /// A file in the node directory; empty when it does not exist.
  std::string read(const std::string& name) const { return root_.read("node1/" + name); }
  bool exists(const std::string& name) const { return root_.exists("node1/" + name); }

 private:
  TempDir root_;
};

}  // namespace tarvance::testing
