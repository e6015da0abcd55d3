#include "host/line_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "line_peers.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::Pty;
using testing::TempDir;

TEST(ProbeSerialLine, EachKindWithoutOpeningIt) {
  TempDir dir;
  dir.write("plain", "");
  // A lending front end's socket, bound and never listened on: a connection would be refused.
  int local = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.path() + "/frontend";
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(local, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(chmod(socket_path.c_str(), 0660), 0);
  struct Case {
    std::string name;
    LineKind kind;
    bool usable;
    std::string found;  // the beginning of what was found
  };
  const Case cases[] = {
      {"", LineKind::kNone, false, "no line"},
      {"/dev/null", LineKind::kDevice, true, "character device, owner root"},
      {dir.path() + "/missing", LineKind::kDevice, false, dir.path() + "/missing: No such file"},
      {dir.path() + "/plain", LineKind::kDevice, false, dir.path() + "/plain is not a character"},
      {"rfc2217://127.0.0.1:3001", LineKind::kRfc2217, true, "resolves to 127.0.0.1 port 3001"},
      {"ip232://[::1]:3002", LineKind::kIp232, true, "resolves to ::1 port 3002"},
      {"rfc2217://127.0.0.1", LineKind::kRfc2217, false, "expected HOST:PORT"},
      {"telnet://127.0.0.1:23", LineKind::kUnknown, false, "unknown kind of line"},
      {"rfc2217+unix:" + socket_path, LineKind::kRfc2217, true, "local socket, owner "},
      {"rfc2217+unix:" + dir.path() + "/plain", LineKind::kRfc2217, false,
       dir.path() + "/plain is not a local socket"},
      {"rfc2217+unix:" + dir.path() + "/gone", LineKind::kRfc2217, false,
       dir.path() + "/gone: No such file"},
  };
  for (const Case& c : cases) {
    LineProbe probe = probe_serial_line(c.name);
    EXPECT_EQ(probe.kind, c.kind) << c.name;
    EXPECT_EQ(probe.usable, c.usable) << c.name;
    EXPECT_EQ(probe.found.substr(0, c.found.size()), c.found) << c.name;
  }
  EXPECT_TRUE(probe_serial_line("rfc2217+unix:" + socket_path)
                  .found.ends_with(", mode 0660, open to this user"));
  close(local);
}

// A device the door's user may not open is not usable, and the answer names its owner and
// group. As the superuser every device may be opened, so the probe then runs as nobody.
TEST(ProbeSerialLine, ADeviceThisUserMayNotOpen) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  ASSERT_EQ(chmod(pty.slave_path.c_str(), 0), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    LineProbe probe = probe_serial_line(pty.slave_path);
    bool named =
        probe.found.find("mode 0000: this user may not read and write it") != std::string::npos;
    _exit(!probe.usable && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Resolving an RFC 2217 server's address never connects to it: the listener has nothing to
// accept afterwards.
TEST(ProbeSerialLine, ANetworkLineIsResolvedNotConnected) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  LineProbe probe = probe_serial_line("rfc2217://127.0.0.1:" + port);
  EXPECT_TRUE(probe.usable);
  EXPECT_EQ(probe.found, "resolves to 127.0.0.1 port " + port);
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  close(listener);
}

}  // namespace
}  // namespace tarvance
