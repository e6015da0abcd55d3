// Implementation details: the line works on a duplicate of the host's descriptor, so that the
// door's end of the visit (which closes its copy) leaves the host's own as it was. The bytes
// pass unchanged: the host relays them to the caller through its own telnet and terminal
// code, so a 0xFF here is a data byte, never a command. Until the host closes the connection
// the line reads carrier, clear-to-send and data-set-ready on; then carrier off, which the
// door's carrier watch takes for a caller who hung up.

#include "host/session_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvance {

namespace {
constexpr ModemLines kOpen{true, true, true, false};
constexpr ModemLines kClosed{false, true, true, false};
}  // namespace

std::unique_ptr<SessionLine> SessionLine::open(EventLoop& loop, int fd, std::string& error) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    error = "descriptor " + std::to_string(fd) + " is not a stream socket";
    return nullptr;
  }
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    error = std::string("the caller's connection cannot be copied: ") + std::strerror(errno);
    return nullptr;
  }
  const int flags = fcntl(copy, F_GETFL);
  if (flags < 0 || fcntl(copy, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = std::string("the caller's connection: ") + std::strerror(errno);
    close(copy);
    return nullptr;
  }
  return std::unique_ptr<SessionLine>(new SessionLine(SocketStream::adopt(loop, copy)));
}

SessionLine::SessionLine(std::unique_ptr<SocketStream> stream)
    : SocketLine(std::move(stream), kOpen, kClosed) {
  report_lines(kOpen);
}

void SessionLine::decode(std::string_view bytes) {
  for (char c : bytes) deliver(static_cast<uint8_t>(c));
}

void SessionLine::send(uint8_t byte) { send_bytes(std::span<const uint8_t>(&byte, 1)); }

void SessionLine::send_bytes(std::span<const uint8_t> bytes) {
  socket().write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tarvance
