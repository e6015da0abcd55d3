/*
 * Turns the argument list into a FrontendOptions, or into a message about the first mistake. One
 * pass from left to right handles flags first, then options that take the next argument as their
 * value, with small checkers deciding whether a value has the right form. Fields no option names
 * keep their defaults. Rules that span several options are checked after the pass, since the
 * options may come in any order.
 */
#include "tools/frontend/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

#include "host/lending.h"
#include "host/socket_stream.h"
#include "host/uucp_lock.h"

namespace tarvance::frontend {

// The defaults are typed out here as text, so a changed default in FrontendOptions or in the
// constants its constructor uses has to be changed here too.
const char kFrontendUsage[] =
    "usage: tarvance-frontend --line LINE [--line LINE...] --door-user USER [options]\n"
    "       tarvance-frontend --help | --version\n"
    "  --line LINE          a modem: a device path, rfc2217://HOST:PORT or ip232://HOST:PORT;\n"
    "                       repeat for each modem\n"
    "  --door-user USER     the BBS's user (name or uid): only its doors borrow a line\n"
    "  --lend-socket PATH   where doors borrow a line, TARVANCE_COM1=rfc2217+unix:PATH\n"
    "                       (default /run/tarvance/frontend)\n"
    "  --bbs HOST:PORT      the BBS's telnet port (default 127.0.0.1:23)\n"
    "  --speed BPS          the serial port's speed (default 38400)\n"
    "  --init COMMAND       a set-up command for the modem, answered with OK; repeat for more\n"
    "                       (default: ATZ, then ATE0V1Q0&C1&D2S0=0)\n"
    "  --rings N            answer on the Nth ring (default 2, after caller ID)\n"
    "  --auto-answer        the modem answers by itself (S0=N) instead of ATA\n"
    "  --lend-limit SECONDS the longest a door may keep the line (default 600)\n"
    "  --dial-allow PATTERN the numbers a door may dial: digits, * at the end for any they\n"
    "                       begin; repeat, or separate by commas (default: any)\n"
    "  --escape-char CODE   the modem's escape character, S2 (default 1, Ctrl-A)\n"
    "  --lock-dir DIR       where a serial device's UUCP lock goes (default /var/lock)\n"
    "  --syslog             log to syslog instead of standard error\n"
    "  --any-door           with one modem: lend the line to any door of the BBS's user that\n"
    "                       asks during a call, without the challenge through the caller's\n"
    "                       stream\n";

namespace {

// The whole text must be a decimal number within low to high, both included: "fast", "5s" and an
// empty string fail. `value` may be written even when the range check fails, so use it only after
// true.
bool number(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && value >= low && value <= high;
}

// Only the form is checked; the parts are thrown away and the caller keeps the text.
bool host_port(const std::string& text) {
  std::string host;
  uint16_t port = 0;
  return split_host_port(text, host, port);
}

// Digits, and an optional * after them.
bool dial_pattern(std::string_view p) {
  // Just one * is taken off, so "1*800" and "1**" fail on the star that is left. A lone "*" leaves
  // nothing to check and passes.
  if (p.ends_with('*')) p.remove_suffix(1);
  return std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The patterns of one --dial-allow value, separated by commas; false when one is not one.
bool dial_patterns(const std::string& value, std::vector<std::string>& out) {
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    // Without a further comma the count is npos, which takes the rest. In "1415*," the second
    // round starts at the string's end, gets an empty piece and fails.
    std::string p = value.substr(start, comma == std::string::npos ? comma : comma - start);
    if (p.empty() || !dial_pattern(p)) return false;
    out.push_back(p);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

FrontendOptions::FrontendOptions()
    : lend_socket(lending::kDefaultSocket), lock_dir(kUucpLockDirectory) {}

std::vector<std::string> FrontendOptions::init_commands() const {
  // The user's commands replace the defaults entirely: neither ATZ nor an S0 setting is added to
  // them. In the defaults ATZ goes first, because it resets the modem and would undo settings sent
  // before it. With auto_answer and rings 3 the second command ends in S0=3.
  if (!init.empty()) return init;
  return {"ATZ", "ATE0V1Q0&C1&D2S0=" + std::to_string(auto_answer ? rings : 0)};
}

// Fields are written as the arguments are read and not reset first: lists grow, single values take
// the last one given, and after a false return the options before the mistake are already stored.
bool parse_frontend_options(const std::vector<std::string>& args, FrontendOptions& o,
                            std::string& error) {
  const std::pair<std::string_view, bool*> flags[] = {
      {"--auto-answer", &o.auto_answer}, {"--syslog", &o.syslog}, {"--any-door", &o.any_door}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Flags are looked up before the check for a value, so one may stand last on the line.
    auto flag = std::find_if(std::begin(flags), std::end(flags),
                             [&](const auto& f) { return f.first == a; });
    if (flag != std::end(flags)) {
      *flag->second = true;
      continue;
    }
    // Refused ahead of the value check, so the message is the same with or without a port after
    // it.
    if (a == "--lend-port") {
      error =
          "--lend-port: doors borrow a line at the lending socket now (--lend-socket, "
          "TARVANCE_COM1=rfc2217+unix:PATH)";
      return false;
    }
    if (i + 1 >= args.size() || !a.starts_with("--")) {
      error = a + ": unknown option, or its value is missing";
      return false;
    }
    const std::string& v = args[++i];
    int64_t n = 0;
    // Each branch tests name and value together, so a bad value falls through to the last else, as
    // an unknown name does. The ranges keep n within the type it is cast to. The --dial-allow
    // branch has no body because dial_patterns already appends to the list.
    if (a == "--line" && !v.empty()) {
      o.lines.push_back(v);
    } else if (a == "--bbs" && host_port(v)) {
      o.bbs = v;
    } else if (a == "--lend-socket" && v.starts_with("/")) {
      o.lend_socket = v;
    } else if (a == "--door-user" && !v.empty()) {
      o.door_user = v;
    } else if (a == "--init" && !v.empty()) {
      o.init.push_back(v);
    } else if (a == "--speed" && number(v, 50, 4000000, n)) {
      o.speed = static_cast<uint32_t>(n);
    } else if (a == "--rings" && number(v, 1, 20, n)) {
      o.rings = static_cast<int>(n);
    } else if (a == "--lend-limit" && number(v, 1, 86400, n)) {
      o.lend_limit_s = n;
    } else if (a == "--dial-allow" && dial_patterns(v, o.dial_allow)) {
    } else if (a == "--escape-char" && number(v, 0, 127, n)) {
      o.escape_char = static_cast<uint8_t>(n);
    } else if (a == "--lock-dir" && !v.empty()) {
      o.lock_dir = v;
    } else {
      error = a + " " + v + ": unknown option or bad value";
      return false;
    }
  }
  if (o.lines.empty() || o.door_user.empty()) {
    error = "--line and --door-user are needed";
    return false;
  }
  if (o.any_door && o.lines.size() > 1) {
    error =
        "--any-door takes one --line: with several modems only the challenge tells whose "
        "caller a door is for";
    return false;
  }
  return true;
}

}  // namespace tarvance::frontend
