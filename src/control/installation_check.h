#pragma once
// `tarvance --check`: the sysop's installation checked where the BBS runs the door, before a
// caller finds the fault. The door's own routines run on a PC of the check's own whose serial
// ports have no lines, whose files are only read and whose clock is simulated, so nothing is
// dialled, opened, written or waited for; the check reads what they found.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "control/check_report.h"
#include "pc/pc.h"
#include "visit/settings.h"

namespace tarvance {

/// The option that asks for the check instead of a visit.
inline constexpr const char* kCheckOption = "--check";
/// The check's option that tries the line: opens the device, or connects to the server.
inline constexpr const char* kConnectOption = "--connect";
/// The check's option that gives the door's command line as the BBS has it.
inline constexpr const char* kCommandOption = "--command";
/// The most characters of an external program's command line that Synchronet keeps: it cuts a
/// longer one when it loads its configuration.
inline constexpr size_t kSynchronetCommandLimit = 100;

/// What the check was asked.
struct CheckRequest {
  /// The door's own command line, as the BBS gives it.
  std::vector<std::string> door_args;
  /// Phone numbers whose visits are traced besides the door file's caller's.
  std::vector<std::string> phones;
  /// The door's command line as the BBS has it (--command), whose length is checked.
  std::optional<std::string> command;
  bool json = false;
  /// Try the line (--connect): without it the check opens nothing and connects nowhere.
  bool connect = false;
};

/// Reads the arguments after --check: "--json", "--connect", "--command TEXT" (or
/// --command=TEXT), phone
/// numbers (an argument that starts with a
/// digit, "(" or "+") and the door's own command line (every other argument). False, with the
/// reason in `error`, for an option of the check's that it does not know.
bool read_check_arguments(const std::vector<std::string>& args, CheckRequest& request,
                          std::string& error);

struct CheckResult {
  Fact report;
  /// False when the door would stop at start.
  bool door_would_run = true;
  /// 0 when a caller could be verified, 3 when the door would run but keep callers from being
  /// verified, 1 when it would stop at start: the worst problem's severity.
  int exit_status = 0;
};

/// Checks the door as it would run on `door` (its directory, environment, command line and COM
/// lines) built with `built_in`: its settings, the line, its files, the message slots, and the
/// path of a visit for the door file's phone and for each of `phones`; with `command`, that
/// command line against what Synchronet keeps of one. With `connect`, the line is tried too
/// (try_serial_line).
CheckResult check_installation(const PcConfig& door, const Settings& built_in,
                               const std::vector<std::string>& phones,
                               const std::optional<std::string>& command = std::nullopt,
                               bool connect = false);

}  // namespace tarvance
