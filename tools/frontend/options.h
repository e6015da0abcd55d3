#pragma once
// The front end's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvance::frontend {

struct FrontendOptions {
  std::string line;  // the modem's line, in the forms TARVANCE_COMn takes
  std::string bbs = "127.0.0.1:23";
  int lend_port = -1;  // the loopback RFC 2217 port doors borrow the line on; 0: any free
  uint32_t speed = 38400;
  /// The modem's set-up, one command a string, each answered with OK; empty: the defaults.
  std::vector<std::string> init;
  bool auto_answer = false;
  int rings = 1;  // the ring that ATA answers, or with auto_answer the modem's S0
  int64_t lend_limit_s = 600;
  uint8_t escape_char = 1;  // the modem's S2
  bool syslog = false;
  /// Lends the line to any door on this machine, not only to the one that names the session
  /// being relayed.
  bool any_door = false;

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
