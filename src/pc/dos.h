#pragma once
// The DOS services that the program's start and end need: its command-line parameters, the
// environment, the date and time, and the exit-procedure chain with the one way out,
// end_program. File services are in dos_files.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "text/text.h"

namespace tarvance {

/// Thrown by end_program; caught where the program was started, which then runs the
/// exit-procedure chain and returns the code.
struct ProgramExit {
  int code;
};

/// Ends the program with an exit code. The exit procedures run after it.
[[noreturn]] void end_program(int code);

/// A run-time error (a failed file operation that no step tests): the program ends with the
/// error number as exit code, after the exit procedures, and the number is named on the local
/// screen.
struct RunTimeError {
  int code;
  Text file;  // the file it happened on, when a file operation failed
};
[[noreturn]] void run_time_error(int code, const Text& file = Text());

/// Run-time error 106: a text read as a number holds none.
inline constexpr uint16_t kInvalidNumericFormat = 106;

/// The text that names a run-time error on the local screen.
Text run_time_error_text(int code);

struct DosTime {
  int hour, minute, second, hundredths;
};
struct DosDate {
  int year, month, day;
};

class Dos {
 public:
  /// `args` are the program's arguments as the host passes them (without the program name).
  /// DOS hands a program one command tail and splits it at blanks and tabs, so each argument
  /// is split the same way: "SL=20 VT=45" as one argument is two parameters. `environment`
  /// holds NAME=VALUE entries as the host passes them.
  Dos(Clock& clock, const std::vector<std::string>& args,
      const std::vector<std::string>& environment);

  int param_count() const { return static_cast<int>(args_.size()); }
  /// Parameter `n` (from 1), cut to 255 characters; empty beyond the last.
  Text param(int n) const;
  /// The environment entry with this upper-case name. DOS keeps names in upper case, so a
  /// host variable set as RNFiles is found as RNFILES.
  std::optional<Text> get_env(const std::string& upper_name) const;

  /// Interrupt 21h functions 2Ch and 2Ah.
  DosTime get_time() const;
  DosDate get_date() const;
  /// Interrupt 21h function 30h: the major version.
  uint8_t major_version() const { return 5; }

  /// The exit-procedure chain: the procedure to run at exit. A procedure that wants the one
  /// before it to run too puts that one back here (as exit procedures chain on DOS).
  std::function<void()> exit_proc;

 private:
  Clock& clock_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

}  // namespace tarvance
