/*
 * Opens a modem's line, a device only once its UUCP lock is held in the caller's pointer.
 */
#include "tools/frontend/modem_line.h"

namespace tarvance::frontend {

std::unique_ptr<SerialLine> open_modem_line(EventLoop& loop, const std::string& name,
                                            const std::string& lock_dir,
                                            std::unique_ptr<UucpLock>& lock, std::string& error) {
  if (line_kind(name) != LineKind::kDevice) return open_serial_line(loop, name, error);
  // A lock kept from an earlier open is not taken again, and it stays held even when the open
  // below fails.
  if (!lock) {
    lock = UucpLock::take(name, error, lock_dir);
    if (!lock) return nullptr;
  }
  return open_serial_line(loop, name, error, LineOpening{-1, true});
}

}  // namespace tarvance::frontend
