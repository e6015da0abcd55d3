/*
 * Checks how a descriptor number given as text is judged, and how socket addresses are written.
 * The first test opens real descriptors of several kinds, runs each number and some malformed
 * texts through read_session_socket, and compares all four result fields. The second fills in
 * address structures by hand, so it needs no network.
 */
#include "host/session_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "line_peers.h"

namespace tarvance {
namespace {

// The address a socket has, as text.
std::string name_of(int fd) {
  // This reads the socket's own name where read_session_socket reads the peer's, so name_of() on
  // one end of a pair is the session expected for the other end.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return socket_address_text(reinterpret_cast<const sockaddr*>(&address), length);
}

// What the door finds behind TARVANCE_SESSION_SOCKET, each kind of descriptor a BBS or a
// mistake can leave there: only a connected socket is a stream to the caller.
TEST(SessionSocket, TheDescriptorIsLookedAtAndOnlyAConnectedSocketIsTheCallersStream) {
  int pair[2], unnamed[2], pipe_fds[2];
  ASSERT_TRUE(testing::named_socket_pair(pair));
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unnamed), 0);
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // Never connected, so it passes as a socket but getpeername() fails with ENOTCONN.
  int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Duplicating and closing yields a number that was valid a moment ago; nothing may open a
  // descriptor between here and the loop, or the number could be in use again.
  int closed = dup(file);
  close(closed);
  auto n = [](int fd) { return std::to_string(fd); };
  const struct {
    std::string value;
    bool socket;
    std::string session;
    std::string error;
  } cases[] = {
      {n(pair[1]), true, name_of(pair[0]), ""},
      {"%h", false, "", "\"%h\" is not a descriptor number"},
      {"3x", false, "", "\"3x\" is not a descriptor number"},
      {"-1", false, "", "\"-1\" is not a descriptor number"},
      {n(closed), false, "", "descriptor " + n(closed) + " is not open"},
      {n(pipe_fds[0]), false, "", "descriptor " + n(pipe_fds[0]) + " is a pipe, not a socket"},
      {n(file), false, "", "descriptor " + n(file) + " is a character device, not a socket"},
      {n(listening), true, "", "socket " + n(listening) + " is not connected"},
      {n(unnamed[0]), true, "a local socket without a name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SessionSocket s = read_session_socket(c.value);
    EXPECT_EQ(s.socket, c.socket);
    EXPECT_EQ(s.session, c.session);
    EXPECT_EQ(s.error, c.error);
    // A row without an error expects its own number back, the others -1.
    EXPECT_EQ(s.fd, c.error.empty() ? std::stoi(c.value) : -1);
  }
  // The first row compares two results of socket_address_text, so this pins the actual form of the
  // text.
  EXPECT_TRUE(name_of(pair[0]).starts_with("unix:@"));
  // `closed` is left out because its number has been given back already.
  for (int fd :
       {pair[0], pair[1], unnamed[0], unnamed[1], pipe_fds[0], pipe_fds[1], listening, file}) {
    close(fd);
  }
}

// An IPv4 address mapped into IPv6 reads as the IPv4 address.
TEST(SessionSocket, AddressesAsText) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(54321);
  inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(54321);
  inet_pton(AF_INET6, "::1", &v6.sin6_addr);
  // Copying keeps the family and port of `v6`; only the address is replaced.
  sockaddr_in6 mapped = v6;
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
  auto text = [](const auto& a) {
    return socket_address_text(reinterpret_cast<const sockaddr*>(&a), sizeof a);
  };
  EXPECT_EQ(text(v4), "127.0.0.1:54321");
  EXPECT_EQ(text(v6), "[::1]:54321");
  EXPECT_EQ(text(mapped), "127.0.0.1:54321");
}

}  // namespace
}  // namespace tarvance
