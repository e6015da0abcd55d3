#pragma once
// The modem's line as the front end opens it: a serial device is the front end's alone while
// it has it, by the UUCP lock file every serial program of the system honours and by TIOCEXCL,
// which turns away any other open of the device itself. A network line is opened as the door
// opens one.

#include <memory>
#include <string>

#include "host/event_loop.h"
#include "host/serial_line.h"
#include "host/uucp_lock.h"

namespace tarvance::frontend {

/// Opens `name` (a device, rfc2217:// or ip232://). For a device, `lock` is taken first in
/// `lock_dir` when it is not held yet, and kept for the front end to hold across opens; a
/// device locked by another running process is not opened. Null with the reason in `error`.
std::unique_ptr<SerialLine> open_modem_line(EventLoop& loop, const std::string& name,
                                            const std::string& lock_dir,
                                            std::unique_ptr<UucpLock>& lock, std::string& error);

}  // namespace tarvance::frontend
