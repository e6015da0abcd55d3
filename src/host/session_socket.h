#pragma once
// The caller's stream, as the host hands it to the door: a socket whose bytes reach the caller
// (Synchronet's %h, for a door whose I/O method is Socket, one end of a relay of its own). A
// line borrowed from a lending front end writes the front end's challenge there, so that the
// front end sees which of its calls the door was started for (host/lending.h).

#include <string>
#include <string_view>

struct sockaddr;

namespace tarvance {

/// A socket address as text: "127.0.0.1:54321" or "[::1]:54321" (an IPv4 address mapped into
/// IPv6 as the IPv4 address, as the two ends of one connection may see it), a local socket's
/// as "unix:PATH" ("unix:@NAME" in the abstract namespace); empty for an unnamed local socket
/// or another family.
std::string socket_address_text(const sockaddr* address, unsigned length);

/// The address of socket `fd`'s peer, as socket_address_text writes it; empty when it has none.
std::string socket_peer_address(int fd);

/// What TARVANCE_SESSION_SOCKET names: the number of a descriptor the door inherited.
struct SessionSocket {
  bool socket = false;  // the descriptor is an open socket
  int fd = -1;          // and, when it is connected, its number
  /// Its peer: an address ("127.0.0.1:33248"), or "a local socket without a name"; empty when
  /// the descriptor is not a connected socket.
  std::string session;
  std::string error;  // why it is not ("descriptor 3 is not a socket")
};
/// Looks at the descriptor `value` names, without reading or writing it.
SessionSocket read_session_socket(std::string_view value);

}  // namespace tarvance
