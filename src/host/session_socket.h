#pragma once
// The caller's session, as the door names it to the line it borrows. A BBS that runs the door
// on the caller's own connection hands it that socket (Synchronet's %h, for a door whose I/O
// method is Socket). For a call that a dial-up front end relays, the socket's peer is the front
// end's own end of its connection to the BBS: the door names that address in the SIGNATURE of
// its RFC 2217 line, and the front end lends the modem only to the door that names the session
// it relays. A door started for another caller (a telnet caller on another node, whose door
// names the same port) names another session, or none, and is refused.

#include <string>
#include <string_view>

struct sockaddr;

namespace tarvance {

/// A socket address as text: "127.0.0.1:54321" or "[::1]:54321" (an IPv4 address mapped into
/// IPv6 as the IPv4 address, as the two ends of one connection may see it), a local socket's
/// as "unix:PATH" ("unix:@NAME" in the abstract namespace); empty for an unnamed local socket
/// or another family.
std::string socket_address_text(const sockaddr* address, unsigned length);

/// The address of this end of socket `fd`, or of its peer; empty when it has none.
std::string socket_local_address(int fd);
std::string socket_peer_address(int fd);

/// What TARVANCE_SESSION_SOCKET names: the number of a descriptor the door inherited.
struct SessionSocket {
  bool socket = false;  // the descriptor is an open socket
  std::string session;  // its peer's address, the session's name; empty when there is none
  std::string error;    // why there is none ("descriptor 3 is not a socket")
};
/// Looks at the descriptor `value` names, without reading or writing it.
SessionSocket read_session_socket(std::string_view value);

/// The SIGNATURE the door's line names itself with: "tarvance 2.01", then " session " and the
/// session when it has one.
std::string session_signature(std::string_view session);
/// The session a SIGNATURE names; empty when it names none.
std::string signed_session(std::string_view signature);

}  // namespace tarvance
