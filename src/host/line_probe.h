#pragma once
// What the host has behind a port's line setting, found without opening the line: opening a
// serial device raises its DTR, and connecting to a network port opens the device behind the
// server, either of which a modem in use would notice.

#include <optional>
#include <string>

#include "host/serial_line.h"

namespace tarvance {

struct LineProbe {
  LineKind kind = LineKind::kNone;
  /// A character device that this user may read and write, or a network address that
  /// resolves.
  bool usable = false;
  /// What was found ("character device, owner root, group dialout, mode 0660", "resolves to
  /// 127.0.0.1 port 3001"), or why the line cannot be used.
  std::string found;
  /// For a character device: the kernel's terminal driver that serves it ("serial_8250",
  /// "pty_slave"), or "" when none does (the device is no terminal, and not usable). Unset for
  /// another kind of line, and when the kernel's list of its terminal drivers cannot be read.
  std::optional<std::string> terminal_driver;
};

/// Looks at the line `name` names: a device or a local socket by stat() and access() for this
/// user, and a device's driver in the kernel's list of terminal drivers (/proc/tty/drivers);
/// a network line by resolving its host name. Nothing is opened and no connection is made.
LineProbe probe_serial_line(const std::string& name);

/// What trying a line found.
struct LineTrial {
  bool works = false;
  /// "opened: a terminal", "connected to 127.0.0.1:3001", or why it failed.
  std::string said;
};

/// Tries the line `name` names, for a sysop who asks for it: a device is opened (not as the
/// controlling terminal, without waiting for a carrier) and asked for its terminal settings; a
/// network line or a lending socket is connected to, waiting at most the few seconds a
/// connection may take. Each is closed at once and nothing is sent, but opening a device raises
/// its DTR, and a server opens the device behind it for the connection.
LineTrial try_serial_line(const std::string& name);

}  // namespace tarvance
