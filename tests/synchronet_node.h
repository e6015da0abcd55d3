#pragma once
// Synchronet's part in a visit, for the host tests: one node of a Synchronet BBS that runs the
// door as a native external program with the Socket I/O method, whose BBS drop file type is
// SpitFire, as ../shared/notes/hosts.md has it measured. Before the program starts it deletes
// MODUSER.DAT in the drop file's directory and writes its 32-line SFDOORS.DAT there (LF line
// ends for a native program); it keeps the command line in 100 characters, expands its
// specifiers (%f is XTRN.DAT in the node directory for this drop file type, %n the node
// directory with a trailing "/", %h a socket of its passthru relay, not the caller's
// connection), and runs it through /bin/sh in the program's start-up directory with its own
// environment, standard input and output on /dev/null, standard error a pipe read line by line
// into its log, and every other descriptor closed but %h's. It waits for the program to end by
// itself, then applies MODUSER.DAT to the user's record by Synchronet's reading rules and
// deletes it.
//
// Its pieces serve the tests that run the door in-process too: the drop file, the environment
// and the reading of MODUSER.DAT.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace tarvance {
class EventLoop;
}

namespace tarvance::testing {

class PassthruRelay;

/// The fields of a Synchronet user record that the drop file shows or MODUSER.DAT changes.
struct SynchronetUser {
  int number = 27;
  std::string name = "JOHN SMITH";
  std::string password = "SECRET";
  std::string phone = "415-555-0123";
  std::string location = "San Francisco, CA";
  int level = 5;
  bool ansi = true;  // the caller's terminal: TRUE on line 10, and TERM
  int64_t credits = 0;
  /// Flag sets 1 and 2, exemptions, restrictions (MODUSER.DAT lines 4 to 7), then flag sets
  /// 3 and 4 and the rest (lines 10 to 17); each a set of the letters A to Z.
  std::array<std::string, 12> flag_sets = {"AB", "", "", "", "", "", "", "", "", "", "", ""};
  uint32_t expires = 0;  // Unix time; 0 never
  int64_t minute_bank = 0;

  bool operator==(const SynchronetUser&) const = default;
};

enum class DropLineEnds { kCrLf, kLf };

/// SCFG's "Place Drop File In".
enum class DropPlace { kNodeDirectory, kStartUpDirectory, kTempDirectory };

/// The door's entry under External Programs, as the sysop sets it in SCFG.
struct SynchronetProgram {
  std::string command;  // Command Line, as typed
  bool native = true;   // Native Executable: the drop file's lines end in LF alone
  DropPlace drop_place = DropPlace::kNodeDirectory;
  bool lowercase_filename = false;  // Lowercase Filename: sfdoors.dat
};

/// What became of one run of the program.
struct ProgramRun {
  std::string command_run;       // after the cut at 100 characters and the specifiers
  int exit_code = -1;            // -1: it did not end in time (it was killed)
  std::vector<std::string> log;  // its standard error, a line each, as Synchronet logs it
  std::string from_door;         // what it wrote to %h, which Synchronet relays to the caller
  std::string drop_file_before;  // the drop file as Synchronet wrote it
  std::string user_data;         // MODUSER.DAT as the program left it
  bool took_user_data = false;   // there was one, and it was applied and deleted
  std::string drop_file_after;   // the drop file as the program left it
};

/// A node's directories under one scratch root: the node directory (nodeN/, with its temp/),
/// Synchronet's ctrl, data and exec directories, and the door's start-up directory.
class SynchronetNode {
 public:
  /// The most of a command line that Synchronet keeps.
  static constexpr size_t kCommandLimit = 100;

  explicit SynchronetNode(int node = 1);

  int node() const { return node_; }
  /// The node directory, ending in "/" as Synchronet gives it.
  std::string node_dir() const;
  /// The node's temporary directory, ending in "/".
  std::string temp_dir() const { return node_dir() + "temp/"; }
  /// The program's start-up directory (where its own files lie), ending in "/".
  std::string startup_dir() const { return root_.path() + "/xtrn/tarvance/"; }
  /// Where the drop file goes for `place`, ending in "/".
  std::string drop_dir(DropPlace place) const;
  /// The drop file's full path for the program.
  std::string drop_file(const SynchronetProgram& program = {}) const;

  /// The command line as Synchronet runs it: cut to 100 characters, then its specifiers
  /// expanded for this node, %h as `socket`. A specifier the stand-in does not know fails the
  /// test.
  std::string expand(const std::string& command, int socket) const;

  /// What Synchronet does before it starts the program: deletes MODUSER.DAT and writes the
  /// drop file for `user`, logged on at `logon_s` seconds after midnight, at `now_s`.
  void prepare_program(const SynchronetUser& user, const SynchronetProgram& program, int logon_s,
                       int now_s) const;
  /// The drop file exactly as prepare_program writes it, the current version's (lines 25 to
  /// 28: 4294967295, 0, 10490880, 0).
  std::string drop_file_text(const SynchronetUser& user, DropLineEnds ends, int logon_s,
                             int now_s) const;
  /// The variables Synchronet adds to its own environment for the program.
  std::vector<std::string> environment(const SynchronetUser& user = {}) const;
  /// What Synchronet does after the program ends: applies MODUSER.DAT, when there is one in
  /// the drop file's directory, to `user` and deletes it. False when there was none.
  bool finish_program(SynchronetUser& user, const SynchronetProgram& program = {}) const;

  /// Runs the program for `user` as Synchronet runs it (see the top of this file), logged on at
  /// `logon_s`, with `sbbs_environment` standing for the environment sbbs was started with (on
  /// top of this process's). Waits, running `loop`, until it has ended or `deadline_us`.
  /// `to_caller` gets what the program writes to %h; `on_relay`, when given, the relay before
  /// the program starts (for a caller who types and hangs up through it).
  ProgramRun run_program(EventLoop& loop, const SynchronetProgram& program, SynchronetUser& user,
                         int logon_s, int64_t deadline_us,
                         const std::vector<std::string>& sbbs_environment = {},
                         std::function<void(std::string_view)> to_caller = nullptr,
                         std::function<void(PassthruRelay&)> on_relay = nullptr) const;

  /// The file's bytes (a full path); empty when it is not a regular file.
  static std::string read_file(const std::string& path);
  /// Writes a file into the start-up directory.
  void write_startup_file(const std::string& name, std::string_view content) const;

 private:
  TempDir root_;
  int node_;
};

}  // namespace tarvance::testing
