// tarvance-frontend: the dial-up front end of a BBS that takes callers over TCP only. It owns
// the modems: it answers each call, relays it to the BBS's telnet port, and lends a line to
// the door the BBS starts for the caller (tarvance, with
// TARVANCE_COM1=rfc2217+unix:/run/tarvance/frontend), keeping the BBS session open while the
// door calls the caller back.
//
// Implementation details: one event loop on the real clock runs every modem's line, the
// sessions with the BBS, the lending socket and the signals. Standard output carries the
// lending line's name first, once the modems' lines are open, so that a script can read it;
// the log (standard error, or syslog by severity) has a line for each call and each fault. With
// --syslog and no syslog socket to write to, the log stays on standard error, and says so.

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_listener.h"
#include "host/socket_stream.h"
#include "host/uucp_lock.h"
#include "tools/frontend/frontend.h"
#include "tools/frontend/lender.h"
#include "tools/frontend/lending_socket.h"
#include "tools/frontend/modem_line.h"
#include "tools/frontend/options.h"

namespace {

using namespace tarvance;
using namespace tarvance::frontend;

constexpr const char* kSyslogSocket = "/dev/log";

// Whether syslog() has a socket to write to: without one it drops every line unsaid.
bool syslog_listens() {
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string_view(kSyslogSocket).copy(address.sun_path, sizeof address.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (ok) return true;
  }
  return false;
}

int priority(Severity s) {
  switch (s) {
    case Severity::kInfo: return LOG_INFO;
    case Severity::kNotice: return LOG_NOTICE;
    case Severity::kWarning: return LOG_WARNING;
    case Severity::kError: return LOG_ERR;
  }
  return LOG_INFO;
}

// The BBS's user: its uid and its group, from a name or a number.
bool door_user(const std::string& text, uid_t& uid, gid_t& gid, std::string& error) {
  const passwd* p = getpwnam(text.c_str());
  unsigned long number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (p == nullptr && ec == std::errc() && end == text.data() + text.size()) {
    p = getpwuid(static_cast<uid_t>(number));
  }
  if (p == nullptr) {
    error = "--door-user " + text + ": no such user";
    return false;
  }
  uid = p->pw_uid;
  gid = p->pw_gid;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kFrontendUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("tarvance-frontend " TARVANCE_VERSION);
      return 0;
    }
  }
  FrontendOptions options;
  std::string error;
  if (!parse_frontend_options(args, options, error)) {
    std::fprintf(stderr, "tarvance-frontend: %s\n", error.c_str());
    std::fputs(kFrontendUsage, stderr);
    return 1;
  }
  bool to_syslog = options.syslog && syslog_listens();
  if (to_syslog) openlog("tarvance-frontend", LOG_PID, LOG_DAEMON);
  Log log = [&to_syslog](Severity severity, std::string_view line) {
    std::string text(line);
    if (to_syslog) {
      syslog(priority(severity), "%s", text.c_str());
    } else {
      std::fprintf(stderr, "tarvance-frontend: %s\n", text.c_str());
    }
  };
  if (options.syslog && !to_syslog) {
    log(Severity::kWarning, std::string("--syslog: no syslog socket at ") + kSyslogSocket +
                                "; the log goes to standard error");
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (!door_user(options.door_user, uid, gid, error)) {
    log(Severity::kError, error);
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that goes away is no reason to die

  RealClock clock;
  EventLoop loop(clock);
  std::unique_ptr<SocketListener> listener =
      open_lending_socket(loop, options.lend_socket, gid, error);
  if (!listener) {
    log(Severity::kError, "cannot listen for doors: " + error);
    return 1;
  }
  const std::string lending = "rfc2217+unix:" + options.lend_socket;
  Lender lender(loop, uid, options.any_door, log);
  std::vector<std::unique_ptr<Frontend>> modems;
  std::vector<std::unique_ptr<UucpLock>> locks(options.lines.size());
  for (size_t i = 0; i < options.lines.size(); ++i) {
    const std::string line = options.lines[i];
    Frontend::Wiring wiring{
        [&, i, line](std::string& e) {
          return open_modem_line(loop, line, options.lock_dir, locks[i], e);
        },
        [&](std::string& e) { return SocketStream::connect(loop, options.bbs, e); }, log,
        [&, i](std::string_view challenge) {
          return lender.challenge_seen(*modems[i], challenge);
        }};
    modems.push_back(std::make_unique<Frontend>(loop, options, std::move(wiring),
                                                options.lines.size() > 1 ? line : ""));
    lender.add_modem(*modems.back());
  }
  listener->set_on_accept([&](std::unique_ptr<SocketStream> door) {
    Borrower who;
    std::optional<Borrower> peer;
    if (door->peer_process(who.uid, who.pid)) peer = who;
    lender.accept(std::move(door), peer);
  });
  auto all_stopped = [&] {
    for (const auto& m : modems) {
      if (!m->stopped()) return false;
    }
    return true;
  };
  loop.catch_signals([&](int signo) {
    if (signo == SIGWINCH) return;
    for (auto& m : modems) m->stop();
  });
  for (size_t i = 0; i < modems.size(); ++i) {
    if (!modems[i]->start(error)) {
      log(Severity::kError, "cannot open the modem's line " + options.lines[i] + ": " + error);
      modems.clear();  // the lines opened so far close, their locks freed
      remove_lending_socket(options.lend_socket);
      return 1;
    }
  }
  std::printf("%s\n", lending.c_str());
  std::fflush(stdout);
  std::string lines;
  for (const std::string& l : options.lines) lines += (lines.empty() ? "" : ", ") + l;
  log(Severity::kInfo, "answering calls on " + lines + " for the BBS at " + options.bbs +
                           "; doors of uid " + std::to_string(uid) + " borrow a line at " +
                           lending +
                           (options.any_door ? " (any door of that user)"
                                             : " (each its own caller's, by challenge)"));
  while (!all_stopped()) loop.run_once(kForever);
  listener.reset();
  remove_lending_socket(options.lend_socket);
  log(Severity::kInfo, "stopped");
  return 0;
}
