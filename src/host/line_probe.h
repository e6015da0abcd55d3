#pragma once
// What the host has behind a port's line setting, found without opening the line: opening a
// serial device raises its DTR, and connecting to a network port opens the device behind the
// server, either of which a modem in use would notice.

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
};

/// Looks at the line `name` names: a device or a local socket by stat() and access() for this
/// user, a network line by resolving its host name. Nothing is opened and no connection is
/// made.
LineProbe probe_serial_line(const std::string& name);

}  // namespace tarvance
