#pragma once
// The front end's lending socket on the host: a local stream socket that only the BBS's group
// may open (mode 0660, that group's), in a directory the group may pass through. The peer's
// user is what decides (tools/frontend/lender.h); the file's mode keeps everyone else from
// even connecting.

#include <sys/types.h>

#include <memory>
#include <string>

#include "host/event_loop.h"
#include "host/socket_listener.h"

namespace tarvance::frontend {

/// Listens at `path` for `group`. The directory is made (mode 0750, `group`'s) when it is
/// missing, and given to `group` with mode 0750 when the front end owns it (as systemd makes
/// /run/tarvance for it); a socket left there by a front end that has ended is replaced, one
/// that still answers is not. Null with the reason in `error`.
std::unique_ptr<SocketListener> open_lending_socket(EventLoop& loop, const std::string& path,
                                                    gid_t group, std::string& error);

/// Removes the socket at `path` on the way out.
void remove_lending_socket(const std::string& path);

}  // namespace tarvance::frontend
