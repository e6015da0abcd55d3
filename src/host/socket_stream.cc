// Implementation details: the socket is non-blocking with TCP_NODELAY, since the UART hands
// over one character at a time and a modem line must not wait for Nagle's delay. connect()
// waits for writability inside the event loop, so signals still end the program meanwhile
// (the socket is closed on the way out). A failed write only marks the connection ended and
// reports it from a timer, so the line never calls back into the UART from inside one of the
// UART's own calls. While kMaxQueued bytes wait to go, the far end is not read: one that takes
// nothing from us then gets no more answers, and what waits stays bounded.
// A connection closed by its owner (not ended) keeps what was written. close() with unread
// input resets a TCP connection, and the reset throws away whatever the kernel had not yet sent
// (the last bytes a line was given, and its last settings): so what still waits here goes out
// first, then the close waits until the far end has acknowledged every byte, both for up to
// kFinishMs and only while the far end keeps taking them (a far end that has stopped reading
// is given kStallMs), and what the far end sent and nobody read is read away.

#include "host/socket_stream.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/event_loop.h"
#include "host/secret_wipe.h"

namespace tarvance {

namespace {

constexpr int64_t kFinishMs = 1000;
constexpr int64_t kStallMs = 100;

// Closes a descriptor unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace

bool split_host_port(std::string_view text, std::string& host, uint16_t& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string_view h = text.substr(0, colon);
  std::string_view p = text.substr(colon + 1);
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    h = h.substr(1, h.size() - 2);
  }
  uint32_t value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  host = std::string(h);
  port = static_cast<uint16_t>(value);
  return true;
}

AddressList resolve_host_port(std::string_view host_port, std::string& error) {
  AddressList none(nullptr, freeaddrinfo);
  std::string host;
  uint16_t port;
  if (!split_host_port(host_port, host, port)) {
    error = "expected HOST:PORT, got \"" + std::string(host_port) + "\"";
    return none;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return none;
  }
  return AddressList(found, freeaddrinfo);
}

std::unique_ptr<SocketStream> SocketStream::connect(EventLoop& loop, std::string_view host_port,
                                                    std::string& error) {
  AddressList addresses = resolve_host_port(host_port, error);
  if (!addresses) return nullptr;
  int64_t deadline = loop.now_us() + kConnectTimeoutMs * 1000;
  error = "cannot connect to " + std::string(host_port);
  for (addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    FdGuard fd{socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
    if (fd.fd < 0) continue;
    int one = 1;
    if (setsockopt(fd.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
      error += std::string(": TCP_NODELAY: ") + std::strerror(errno);
      continue;
    }
    int err = 0;
    if (::connect(fd.fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        error += std::string(": ") + std::strerror(errno);
        continue;
      }
      bool ready = false;
      int id = loop.watch_fd(fd.fd, POLLOUT, [&](short) { ready = true; });
      try {
        loop.wait_for([&] { return ready; }, deadline);
      } catch (...) {
        loop.unwatch_fd(id);
        throw;
      }
      loop.unwatch_fd(id);
      if (!ready) {
        error += ": no answer";
        break;
      }
      socklen_t len = sizeof err;
      if (getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        error += std::string(": ") + std::strerror(err);
        continue;
      }
    }
    error.clear();
    return std::unique_ptr<SocketStream>(new SocketStream(loop, fd.release()));
  }
  return nullptr;
}

bool local_socket_address(const std::string& path, sockaddr_un& address, std::string& error) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "not a socket path: \"" + path + "\"";
    return false;
  }
  path.copy(address.sun_path, path.size());
  return true;
}

std::unique_ptr<SocketStream> SocketStream::connect_local(EventLoop& loop, const std::string& path,
                                                          std::string& error) {
  sockaddr_un address;
  if (!local_socket_address(path, address, error)) return nullptr;
  FdGuard fd{socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  // A local connection is made at once or refused: EAGAIN means the listener's queue is full.
  if (fd.fd < 0 || ::connect(fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot connect to " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SocketStream>(new SocketStream(loop, fd.release()));
}

std::unique_ptr<SocketStream> SocketStream::adopt(EventLoop& loop, int fd) {
  return std::unique_ptr<SocketStream>(new SocketStream(loop, fd));
}

SocketStream::SocketStream(EventLoop& loop, int fd) : loop_(loop), fd_(fd) {
  watch_id_ = loop_.watch_fd(fd_, POLLIN, [this](short revents) { on_ready(revents); });
}

SocketStream::~SocketStream() {
  if (close_timer_ != 0) loop_.cancel_timer(close_timer_);
  loop_.unwatch_fd(watch_id_);
  if (fd_ < 0) return;
  if (!closed_) finish();
  close(fd_);
}

void SocketStream::finish() {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + milliseconds(kFinishMs);
  // How long to wait now: until the deadline, but no longer than a stall.
  auto wait_ms = [&deadline] {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kStallMs));
  };
  size_t at = 0;
  while (at < out_.size()) {
    ssize_t n = send(fd_, out_.data() + at, out_.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, wait_ms());
    if (ready == 0 || (ready < 0 && errno != EINTR)) break;  // no room came: it has stopped
  }
  // Every byte in the far end's hands. Acknowledgements have no event to wait for; they take a
  // round trip, so a look every millisecond costs little.
  int protocol = 0;
  socklen_t size = sizeof protocol;
  if (getsockopt(fd_, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 && protocol == IPPROTO_TCP) {
    int unacknowledged = 0, before = -1;
    steady_clock::time_point moved = steady_clock::now();
    while (ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 && wait_ms() > 0) {
      if (unacknowledged != before) {
        before = unacknowledged;
        moved = steady_clock::now();
      } else if (steady_clock::now() - moved >= milliseconds(kStallMs)) {
        break;
      }
      poll(nullptr, 0, 1);
    }
  }
  // At most what we would have held, so that a far end that keeps sending cannot keep us.
  char unread[4096];
  for (size_t read = 0; read < kMaxQueued;) {
    ssize_t n = recv(fd_, unread, sizeof unread, MSG_DONTWAIT);
    if (n > 0) {
      read += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  secret_wipe(unread, sizeof unread);  // what a caller typed may be a password
}

bool SocketStream::peer_is_local() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  switch (address.ss_family) {
    case AF_UNIX: return true;
    case AF_INET: {
      uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
      return ip >> 24 == 127;
    }
    case AF_INET6: {
      const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
      return IN6_IS_ADDR_LOOPBACK(&ip) || (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127);
    }
    default: return false;
  }
}

bool SocketStream::peer_process(uid_t& uid, pid_t& pid) const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials || credentials.pid <= 0) {
    return false;
  }
  uid = credentials.uid;
  pid = credentials.pid;
  return true;
}

void SocketStream::set_handlers(std::function<void(std::string_view)> on_data,
                                std::function<void()> on_closed) {
  on_data_ = std::move(on_data);
  on_closed_ = std::move(on_closed);
}

void SocketStream::update_events() {
  short events = 0;
  if (!closed_) {
    if (!paused_ && out_.size() < kMaxQueued) events |= POLLIN;
    if (!out_.empty()) events |= POLLOUT;
  }
  loop_.set_fd_events(watch_id_, events);
}

void SocketStream::pause_reading(bool paused) {
  paused_ = paused;
  update_events();
}

void SocketStream::write(std::string_view bytes) {
  if (closed_) return;
  out_.append(bytes);
  flush();
}

void SocketStream::flush() {
  while (!out_.empty() && !closed_) {
    ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      close_soon();
      return;
    }
  }
  update_events();
}

void SocketStream::end(bool reset) {
  if (closed_ || fd_ < 0) return;
  linger abort{1, 0};  // close() then sends RST
  if (reset && setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0) {
    close(fd_);
    fd_ = -1;
  } else {
    // Fails only for a connection that has already gone, which ends all the same.
    static_cast<void>(shutdown(fd_, SHUT_RDWR));
  }
  close_soon();
}

void SocketStream::close_soon() {
  if (closed_) return;
  closed_ = true;
  out_.clear();
  update_events();
  close_timer_ = loop_.add_timer(loop_.now_us(), [this] {
    close_timer_ = 0;
    if (on_closed_) on_closed_();
  });
}

void SocketStream::on_ready(short revents) {
  if (closed_) return;
  if (revents & POLLOUT) flush();
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      if (on_data_) on_data_(std::string_view(buf, static_cast<size_t>(n)));
      secret_wipe(buf, static_cast<size_t>(n));  // what the caller types may be a password
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close_soon();
    }
  }
}

}  // namespace tarvance
