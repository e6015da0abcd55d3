#pragma once
// The simulator's serial port as a pseudo-terminal: the modem sits on the master side, and
// whatever opens the slave (ser2net, a terminal program, the door itself) talks to it as to a
// modem on a serial device. A pseudo-terminal has no modem lines, so DTR never reaches the
// modem and DCD and CTS never reach the other side.

#include <memory>
#include <string>

#include "host/serial_line.h"

namespace tarvance {
class EventLoop;
}

namespace tarvance::modemsim {

class PtyPort {
 public:
  /// Opens a pseudo-terminal pair and serves `modem` (the line of a simulated modem) on it; null
  /// with the reason in `error`.
  static std::unique_ptr<PtyPort> open(EventLoop& loop, SerialLine& modem, std::string& error);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  /// The slave's path, for whoever is to open it (/dev/pts/N).
  const std::string& path() const { return path_; }

 private:
  PtyPort(EventLoop& loop, SerialLine& modem, int master, int slave, std::string path);
  void from_slave();
  void modem_ready();

  EventLoop& loop_;
  SerialLine& modem_;
  int master_;
  int slave_;  // held open, so the master never reads as hung up between two users
  std::string path_;
  int watch_ = 0;
};

}  // namespace tarvance::modemsim
