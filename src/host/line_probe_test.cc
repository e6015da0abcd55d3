#include "host/line_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "line_peers.h"
#include "refusing_port.h"
#include "temp_dir.h"

namespace tarvance {
namespace {

using testing::Pty;
using testing::TempDir;

bool kernel_lists_terminal_drivers() { return std::ifstream("/proc/tty/drivers").good(); }

/// A local stream socket bound at `path`, listening or not; closed with the object.
struct LocalSocket {
  LocalSocket(const std::string& path, bool listening) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
  }
  ~LocalSocket() { close(fd); }
  int fd;
};

/// A loopback TCP port that listens and accepts nothing by itself; closed with the object.
struct TcpListener {
  TcpListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = std::to_string(ntohs(address.sin_port));
  }
  ~TcpListener() { close(fd); }
  int fd;
  std::string port;
};

TEST(ProbeSerialLine, EachKindWithoutOpeningIt) {
  TempDir dir;
  dir.write("plain", "");
  // A lending front end's socket, bound and never listened on: a connection would be refused.
  const std::string socket_path = dir.path() + "/frontend";
  LocalSocket local(socket_path, false);
  ASSERT_EQ(chmod(socket_path.c_str(), 0660), 0);
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  struct Case {
    std::string name;
    LineKind kind;
    bool usable;
    std::string found;  // the beginning of what was found
  };
  const Case cases[] = {
      {"", LineKind::kNone, false, "no line"},
      {pty.slave_path, LineKind::kDevice, true, "character device, owner "},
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
}

// A device that no terminal driver of the kernel serves takes no termios settings: the door
// could never set its speed or read its modem lines. The kernel says so without its being
// opened.
TEST(ProbeSerialLine, ADeviceThatIsNoTerminal) {
  if (!kernel_lists_terminal_drivers()) GTEST_SKIP() << "/proc/tty/drivers cannot be read here";
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  LineProbe terminal = probe_serial_line(pty.slave_path);
  EXPECT_TRUE(terminal.usable) << terminal.found;
  EXPECT_EQ(terminal.terminal_driver, "pty_slave");

  LineProbe null = probe_serial_line("/dev/null");
  EXPECT_FALSE(null.usable);
  EXPECT_EQ(null.terminal_driver, "");
  EXPECT_EQ(null.found,
            "/dev/null is not a terminal (character device 1:3, the kernel's mem driver)");
  EXPECT_EQ(probe_serial_line("rfc2217://127.0.0.1:3001").terminal_driver, std::nullopt);
}

// Tried, a line is opened or connected to and closed again: a terminal and a listening server
// work; a device that is no terminal, a port or a socket where nothing listens, do not, and
// say why.
TEST(TrySerialLine, EachKind) {
  TempDir dir;
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  testing::RefusingPort refusing;
  TcpListener listener;
  const std::string listening = "127.0.0.1:" + listener.port;
  LocalSocket lending(dir.path() + "/frontend", true);
  LocalSocket deaf(dir.path() + "/deaf", false);
  struct Case {
    std::string name;
    bool works;
    std::string said;
  };
  const Case cases[] = {
      {pty.slave_path, true, "opened: a terminal"},
      {"/dev/null", false, "opened, but it takes no terminal settings (Inappropriate ioctl"},
      {dir.path() + "/missing", false, "cannot open " + dir.path() + "/missing: No such file"},
      {"rfc2217://" + listening, true, "connected to " + listening},
      {"ip232://" + listening, true, "connected to " + listening},
      {"rfc2217://" + refusing.address(), false,
       "cannot connect to " + refusing.address() + ": Connection refused"},
      {"rfc2217+unix:" + dir.path() + "/frontend", true,
       "connected to " + dir.path() + "/frontend"},
      {"rfc2217+unix:" + dir.path() + "/deaf", false,
       "cannot connect to " + dir.path() + "/deaf: Connection refused"},
      {"telnet://127.0.0.1:23", false, "unknown kind of line"},
  };
  for (const Case& c : cases) {
    LineTrial trial = try_serial_line(c.name);
    EXPECT_EQ(trial.works, c.works) << c.name;
    EXPECT_EQ(trial.said.substr(0, c.said.size()), c.said) << c.name;
  }
  // Each connection was closed again: the listener holds two, both ended.
  for (int i = 0; i < 2; ++i) {
    int accepted = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    char byte;
    EXPECT_EQ(read(accepted, &byte, 1), 0);  // nothing sent, and closed
    close(accepted);
  }
}

// A device the door's user may not open is not usable, and the answer names its owner and
// group. As the superuser every device may be opened, so the probe then runs as nobody.
TEST(ProbeSerialLine, ADeviceThisUserMayNotOpen) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path.empty());
  ASSERT_EQ(chmod(pty.slave_path.c_str(), 0), 0);
  // Dropping to another user cannot be undone, so a child does it and answers by exit status: 0 as
  // expected, 1 a wrong answer, 2 rights not dropped.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid() the process may no longer change it.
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
  TcpListener listener;
  const std::string& port = listener.port;

  LineProbe probe = probe_serial_line("rfc2217://127.0.0.1:" + port);
  EXPECT_TRUE(probe.usable);
  EXPECT_EQ(probe.found, "resolves to 127.0.0.1 port " + port);
  EXPECT_LT(accept(listener.fd, nullptr, nullptr), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace
}  // namespace tarvance
