#pragma once
// The front end's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvance::frontend {

struct FrontendOptions {
  /// The modems' lines, in the forms TARVANCE_COMn takes (--line, once for each modem).
  std::vector<std::string> lines;
  std::string bbs = "127.0.0.1:23";
  /// The lending socket doors borrow a line at (rfc2217+unix:PATH in TARVANCE_COM1).
  std::string lend_socket;
  /// The BBS's user, the only one whose doors are lent a line: a name or a number.
  std::string door_user;
  uint32_t speed = 38400;
  /// The modem's set-up, one command a string, each answered with OK; empty: the defaults.
  std::vector<std::string> init;
  bool auto_answer = false;
  int rings = 2;  // the ring that ATA answers, or with auto_answer the modem's S0
  int64_t lend_limit_s = 600;
  uint8_t escape_char = 1;  // the modem's S2
  bool syslog = false;
  /// With one modem, lends the line to any door of the BBS's user that asks while a call is
  /// relayed, without a challenge.
  bool any_door = false;
  /// The numbers a door may dial (digits, with a trailing * for all they begin); empty: any.
  std::vector<std::string> dial_allow;
  /// Where serial devices' UUCP lock files are.
  std::string lock_dir;

  FrontendOptions();
  /// The set-up sent: `init`, or ATZ (the stored profile) and the settings the front end
  /// relies on: verbal results, DCD following the carrier, hang-up on a DTR drop, and
  /// auto-answer off, or on at `rings` with auto_answer.
  std::vector<std::string> init_commands() const;
};

/// The usage text of --help.
extern const char kFrontendUsage[];

/// Reads the command line (without --help and --version); false with the reason in `error`.
bool parse_frontend_options(const std::vector<std::string>& args, FrontendOptions& options,
                            std::string& error);

}  // namespace tarvance::frontend
