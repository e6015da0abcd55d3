#pragma once
// A virtual PC for fuzz targets: simulated time, a scratch directory of this process that is
// emptied for every input, and a visit run as the program runs one. The door's own endings
// (end_program, a DOS run-time error) are ordinary outcomes; any other exception escapes to
// the fuzzer as a finding.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "pc/pc.h"
#include "visit/settings.h"
#include "visit/visit.h"

namespace tarvance::fuzzing {

struct Outcome {
  bool returned = false;        // the body ran to its end
  bool ended = false;           // it ended the program (end_program or a run-time error)
  bool run_time_error = false;  // by a run-time error
  int exit_code = 0;
};

class FuzzPc {
 public:
  FuzzPc();
  ~FuzzPc();
  FuzzPc(const FuzzPc&) = delete;
  FuzzPc& operator=(const FuzzPc&) = delete;

  /// Empties the directory and readies a PC over it with these parameters and environment, its
  /// clock at the start, no exit procedure and no open file, so that nothing of an earlier
  /// input carries over.
  Pc& boot(std::vector<std::string> args = {}, std::vector<std::string> environment = {});
  /// Writes `bytes` to `name` in the directory.
  void write(const std::string& name, std::string_view bytes) const;
  /// The bytes of `name` (matched without regard to case); empty when it does not exist.
  std::string read(const std::string& name) const;
  /// The names of the files in the directory.
  std::vector<std::string> files() const;

  /// Runs `body` on a fresh visit of the booted PC, with the exit handler installed first, and
  /// then the exit-procedure chain.
  /// When the body returns, every file it opened must be closed again.
  Outcome run(const Settings& settings, const std::function<void(Visit&)>& body);

  Pc& pc() { return *pc_; }
  const std::string& directory() const { return directory_; }

 private:
  /// Closes every handle left open; gives how many there were.
  int close_open_files();

  std::string directory_;
  std::vector<std::string> args_, environment_;
  std::unique_ptr<SimClock> clock_;
  std::unique_ptr<Pc> pc_;
};

/// The process's one FuzzPc.
FuzzPc& fuzz_pc();

/// A 33-line SFDOORS.DAT of a plain caller whose phone line is `phone`.
std::string door_file_with_phone(std::string_view phone);

/// A text file's lines as a sysop's editor shows them: ended by CR LF, a lone CR or a lone LF;
/// the text ends at the first Ctrl-Z.
std::vector<std::string> text_lines(std::string_view text);

/// Boots, writes SFDOORS.DAT for a caller whose phone line is the input's first line (up to
/// LF, at most 40 bytes) and `list` with the rest of the input, then runs read_door_file and
/// `check` in one visit.
Outcome run_list_check(std::string_view input, const std::string& list, const Settings& settings,
                       const std::function<void(Visit&)>& check);

/// The input's first line (up to the first LF, at most `max` bytes) and what follows it.
void split_first_line(std::string_view input, size_t max, std::string_view& first,
                      std::string_view& rest);

}  // namespace tarvance::fuzzing
