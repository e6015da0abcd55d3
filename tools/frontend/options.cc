/*
 * Turns the command line into a FrontendOptions and supplies the modem's set-up commands. Parsing
 * is one pass: bare flags are looked up in a table, everything else takes the next argument as its
 * value, checked before it is stored. What must be given is checked only after the pass, so
 * options may come in any order. The set-up is worked out on request from the finished options, so
 * --rings and --auto-answer count wherever they stood.
 */
#include "tools/frontend/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

#include "host/socket_stream.h"

namespace tarvance::frontend {

// The defaults quoted here repeat by hand the initialisers in FrontendOptions and the commands in
// init_commands(); a change to either has to be made here too.
const char kFrontendUsage[] =
    "usage: tarvance-frontend --line LINE --lend-port PORT [options]\n"
    "       tarvance-frontend --help | --version\n"
    "  --line LINE          the modem: a device path, rfc2217://HOST:PORT or ip232://HOST:PORT\n"
    "  --lend-port PORT     doors borrow the line at rfc2217://127.0.0.1:PORT (0: any free)\n"
    "  --bbs HOST:PORT      the BBS's telnet port (default 127.0.0.1:23)\n"
    "  --speed BPS          the serial port's speed (default 38400)\n"
    "  --init COMMAND       a set-up command for the modem, answered with OK; repeat for more\n"
    "                       (default: ATZ, then ATE0V1Q0&C1&D2S0=0)\n"
    "  --rings N            answer on the Nth ring (default 1; 2 lets caller ID through)\n"
    "  --auto-answer        the modem answers by itself (S0=N) instead of ATA\n"
    "  --lend-limit SECONDS the longest a door may keep the line (default 600)\n"
    "  --escape-char CODE   the modem's escape character, S2 (default 1, Ctrl-A)\n"
    "  --syslog             log to syslog instead of standard error\n"
    "  --any-door           lend the line to any door on this machine, not only to the one\n"
    "                       that names the relayed call's session (TARVANCE_SESSION_SOCKET)\n"
    "The first line of output is the address doors borrow the line at, for TARVANCE_COM1.\n";

namespace {

// The whole text must be a decimal number within low..high, both included. The p == end test
// refuses a tail, as in "300x"; from_chars itself refuses empty text, leading blanks and a "+".
bool number(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && value >= low && value <= high;
}

// Only the verdict is used: the parts are dropped and the option keeps its text as typed.
bool host_port(const std::string& text) {
  std::string host;
  uint16_t port = 0;
  return split_host_port(text, host, port);
}

}  // namespace

std::vector<std::string> FrontendOptions::init_commands() const {
  if (!init.empty()) return init;
  // S0 is the ring the modem answers on by itself, and 0 turns that off: --rings 2 gives S0=2 with
  // --auto-answer but S0=0 without it.
  return {"ATZ", "ATE0V1Q0&C1&D2S0=" + std::to_string(auto_answer ? rings : 0)};
}

bool parse_frontend_options(const std::vector<std::string>& args, FrontendOptions& o,
                            std::string& error) {
  // The pointers lead into o, so a match sets the caller's field directly. Flags are tried before
  // the check for a value, which lets one stand last.
  const std::pair<std::string_view, bool*> flags[] = {
      {"--auto-answer", &o.auto_answer}, {"--syslog", &o.syslog}, {"--any-door", &o.any_door}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto flag = std::find_if(std::begin(flags), std::end(flags),
                             [&](const auto& f) { return f.first == a; });
    if (flag != std::end(flags)) {
      *flag->second = true;
      continue;
    }
    if (i + 1 >= args.size() || !a.starts_with("--")) {
      error = a + ": unknown option, or its value is missing";
      return false;
    }
    // Moves i on to the value, so that the loop does not take it for an option.
    const std::string& v = args[++i];
    int64_t n = 0;
    if (a == "--line" && !v.empty()) {
      o.line = v;
    } else if (a == "--bbs" && host_port(v)) {
      o.bbs = v;
    } else if (a == "--init" && !v.empty()) {
      // Appends, where the other options overwrite: a repeated --init adds a command, in the order
      // given.
      o.init.push_back(v);
    } else if (a == "--lend-port" && number(v, 0, 65535, n)) {
      o.lend_port = static_cast<int>(n);
    } else if (a == "--speed" && number(v, 50, 4000000, n)) {
      o.speed = static_cast<uint32_t>(n);
    } else if (a == "--rings" && number(v, 1, 20, n)) {
      o.rings = static_cast<int>(n);
    } else if (a == "--lend-limit" && number(v, 1, 86400, n)) {
      o.lend_limit_s = n;
    } else if (a == "--escape-char" && number(v, 0, 127, n)) {
      o.escape_char = static_cast<uint8_t>(n);
    } else {
      error = a + " " + v + ": unknown option or bad value";
      return false;
    }
  }
  // lend_port starts at -1 so that a port never given differs from 0, which asks for any free one.
  if (o.line.empty() || o.lend_port < 0) {
    error = "--line and --lend-port are needed";
    return false;
  }
  return true;
}

}  // namespace tarvance::frontend
