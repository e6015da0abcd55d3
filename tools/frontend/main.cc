// tarvance-frontend: the dial-up front end of a BBS that takes callers over TCP only. It owns
// one modem: it answers each call, relays it to the BBS's telnet port, and lends the line to
// the door the BBS starts (tarvance, with TARVANCE_COM1=rfc2217://127.0.0.1:PORT), keeping the
// BBS session open while the door calls the caller back.
//
// Implementation details: one event loop on the real clock runs the modem's line, the
// session with the BBS, the lending port on 127.0.0.1 and the signals. Standard output
// carries the lending port's address first, once the modem's line is open, so that a script
// can read it; the log (standard error, or syslog) has a line for each call and each fault.

#include <syslog.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/socket_listener.h"
#include "host/socket_stream.h"
#include "tools/frontend/frontend.h"
#include "tools/frontend/options.h"

int main(int argc, char** argv) {
  using namespace tarvance;
  using namespace tarvance::frontend;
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
  if (options.syslog) openlog("tarvance-frontend", LOG_PID, LOG_DAEMON);
  auto log = [&options](std::string_view line) {
    std::string text(line);
    if (options.syslog) {
      syslog(LOG_INFO, "%s", text.c_str());
    } else {
      std::fprintf(stderr, "tarvance-frontend: %s\n", text.c_str());
    }
  };
  std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that goes away is no reason to die

  RealClock clock;
  EventLoop loop(clock);
  std::unique_ptr<SocketListener> listener =
      SocketListener::listen(loop, "127.0.0.1", static_cast<uint16_t>(options.lend_port), error);
  if (!listener) {
    log("cannot listen for doors: " + error);
    return 1;
  }
  std::string lending = "rfc2217://127.0.0.1:" + std::to_string(listener->port());
  Frontend frontend(
      loop, options,
      Frontend::Wiring{[&](std::string& e) { return open_serial_line(loop, options.line, e); },
                       [&](std::string& e) { return SocketStream::connect(loop, options.bbs, e); },
                       log});
  listener->set_on_accept([&](std::unique_ptr<SocketStream> door) {
    bool local = door->peer_is_local();
    frontend.lend(std::move(door), local);
  });
  loop.catch_signals([&](int signo) {
    if (signo != SIGWINCH) frontend.stop();
  });
  if (!frontend.start(error)) {
    log("cannot open the modem's line: " + error);
    return 1;
  }
  std::printf("%s\n", lending.c_str());
  std::fflush(stdout);
  log("answering calls on " + options.line + " for the BBS at " + options.bbs +
      "; doors borrow the line at " + lending +
      (options.any_door ? " (any door on this machine)" : " (the door of the call relayed)"));
  while (!frontend.stopped()) loop.run_once(kForever);
  log("stopped");
  return 0;
}
