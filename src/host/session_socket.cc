// Implementation details: the descriptor is only looked at: fstat() says whether it is a
// socket, getpeername() whether it is connected, and to what. An IPv4 address that a
// dual-stack host sees mapped into IPv6 is written as IPv4.

#include "host/session_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace tarvance {

namespace {

// `port` stays in network byte order as it sits in the sockaddr, so callers pass sin_port or
// sin6_port untouched; converting it before the call would swap it twice.
std::string with_port(std::string host, uint16_t port) {
  return host + ":" + std::to_string(ntohs(port));
}

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISDIR(mode)) return "a directory";
  return "not a socket";
}

}  // namespace

std::string socket_peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return socket_address_text(reinterpret_cast<const sockaddr*>(&address), length);
}

std::string socket_address_text(const sockaddr* address, unsigned length) {
  char text[INET6_ADDRSTRLEN] = {};
  switch (address->sa_family) {
    case AF_INET: {
      const auto& a = *reinterpret_cast<const sockaddr_in*>(address);
      inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      return with_port(text, a.sin_port);
    }
    case AF_INET6: {
      const auto& a = *reinterpret_cast<const sockaddr_in6*>(address);
      if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
        inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
        return with_port(text, a.sin6_port);
      }
      inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
      // The brackets keep the colons of the address apart from the one before the port.
      return with_port(std::string("[").append(text).append("]"), a.sin6_port);
    }
    case AF_UNIX: {
      const auto& a = *reinterpret_cast<const sockaddr_un*>(address);
      // `length` counts the family field as well as the name, so an unnamed socket leaves 0 here.
      // The cap keeps the reads below inside sun_path whatever length is passed. On Linux the name
      // starts at offset 2: a length of 6 leaves 4, a NUL and three characters for "unix:@abc".
      size_t size =
          length > offsetof(sockaddr_un, sun_path)
              ? std::min<size_t>(length - offsetof(sockaddr_un, sun_path), sizeof a.sun_path)
              : 0;
      if (size == 0) return "";
      // A name in the abstract namespace starts with NUL and runs the whole length.
      if (a.sun_path[0] == '\0') return "unix:@" + std::string(a.sun_path + 1, size - 1);
      // The length may count the terminating NUL, and a path that fills sun_path may have none, so
      // strnlen stops at whichever comes first.
      return "unix:" + std::string(a.sun_path, strnlen(a.sun_path, size));
    }
    default: return "";
  }
}

SessionSocket read_session_socket(std::string_view value) {
  SessionSocket s;
  int fd = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
  // Each check catches something else: "%h" fails to parse, "3x" parses as 3 but stops before the
  // end, and "-1" parses whole but is negative. A number too large for int fails through `ec`.
  if (ec != std::errc() || end != value.data() + value.size() || fd < 0) {
    s.error = std::string("\"").append(value).append("\" is not a descriptor number");
    return s;
  }
  const std::string descriptor = "descriptor " + std::to_string(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    s.error =
        descriptor + (errno == EBADF ? " is not open" : ": " + std::string(std::strerror(errno)));
    return s;
  }
  if (!S_ISSOCK(st.st_mode)) {
    s.error = descriptor + " is " + file_kind(st.st_mode) + ", not a socket";
    return s;
  }
  // Set before the peer is asked for, so an unconnected socket reports `socket` true while `fd`
  // stays -1.
  s.socket = true;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    s.error = "socket " + std::to_string(fd) +
              (errno == ENOTCONN ? " is not connected" : ": " + std::string(std::strerror(errno)));
    return s;
  }
  // Reached only once every check has passed, so `fd` is not -1 exactly when `error` is empty.
  s.fd = fd;
  s.session = socket_address_text(reinterpret_cast<const sockaddr*>(&peer), length);
  if (s.session.empty()) s.session = "a local socket without a name";
  return s;
}

}  // namespace tarvance
