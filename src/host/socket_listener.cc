// Implementation details: a non-blocking socket with SO_REUSEADDR, so a port freed a moment
// ago can be taken again at once; accept4 hands each connection over non-blocking with
// TCP_NODELAY, as SocketStream::connect makes its own. A local socket is bound under a umask
// that leaves it to its owner alone, so that nobody else can connect before its owner has given
// it the mode it wants; its connections have no Nagle's delay to turn off.

#include "host/socket_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/event_loop.h"

namespace tarvance {

std::unique_ptr<SocketListener> SocketListener::listen(EventLoop& loop, const std::string& host,
                                                       uint16_t port, std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + host;
    return nullptr;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  int one = 1;
  socklen_t length = sizeof address;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SocketListener>(new SocketListener(loop, fd, ntohs(address.sin_port)));
}

std::unique_ptr<SocketListener> SocketListener::listen_local(EventLoop& loop,
                                                             const std::string& path,
                                                             std::string& error) {
  sockaddr_un address;
  if (!local_socket_address(path, address, error)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  const mode_t mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  umask(mask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    error = path + ": " + std::strerror(bound != 0 ? bind_errno : errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SocketListener>(new SocketListener(loop, fd, 0));
}

SocketListener::SocketListener(EventLoop& loop, int fd, uint16_t port)
    : loop_(loop), fd_(fd), port_(port) {
  watch_id_ = loop_.watch_fd(fd_, POLLIN, [this](short) { on_ready(); });
}

SocketListener::~SocketListener() {
  loop_.unwatch_fd(watch_id_);
  close(fd_);
}

void SocketListener::on_ready() {
  for (;;) {
    int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: none left; anything else: the next poll tries again
    int one = 1;
    if (port_ != 0 && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
      close(fd);  // a line that would hold characters back for Nagle's delay is refused
      continue;
    }
    std::unique_ptr<SocketStream> stream = SocketStream::adopt(loop_, fd);
    if (on_accept_) on_accept_(std::move(stream));
  }
}

}  // namespace tarvance
