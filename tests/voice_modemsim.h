#pragma once
// The modem simulator as a voice modem in a process of its own, for the end-to-end tests: a
// scenario, each call's recording and listing kept in DIR/calls, served over RFC 2217, ip232
// or a pseudo-terminal.

#include <memory>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/event_loop.h"
#include "temp_dir.h"

namespace tarvance::testing {

enum class Serve { kRfc2217, kIp232, kPty };

inline std::string serve_name(Serve serve) {
  return serve == Serve::kRfc2217 ? "Rfc2217" : serve == Serve::kIp232 ? "Ip232" : "Pty";
}

/// Starts the simulator on `scenario` (written to DIR/voice.scenario), its standard error in
/// DIR/sim.err, and waits for its first line, the line's address, which goes to `address`;
/// null with the reason in `error`.
inline std::unique_ptr<ChildProcess> start_voice_modemsim(EventLoop& loop, const TempDir& dir,
                                                          const std::string& scenario, Serve serve,
                                                          std::string& address,
                                                          std::string& error) {
  dir.write("voice.scenario", scenario);
  std::vector<std::string> argv = {TARVANCE_MODEMSIM,
                                   "--scenario",
                                   dir.path() + "/voice.scenario",
                                   "--recordings",
                                   dir.path() + "/calls",
                                   "--time-limit",
                                   "120"};
  if (serve == Serve::kIp232) argv.push_back("--ip232");
  if (serve == Serve::kPty) argv.push_back("--pty");
  auto sim =
      ChildProcess::spawn(loop, {argv, {}, dir.path(), dir.path() + "/sim.err", true}, error);
  if (!sim) return nullptr;
  if (!sim->wait_for_output("\n", loop.now_us() + 30 * 1000000)) {
    error = "the simulator gave no address: " + dir.read("sim.err");
    return nullptr;
  }
  address = sim->output().substr(0, sim->output().find('\n'));
  return sim;
}

}  // namespace tarvance::testing
