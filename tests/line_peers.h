#pragma once
// The far ends of the host's serial lines, for the tests that run a line against a real peer:
// a pseudo-terminal pair (a serial device without modem lines), pyserial's RFC 2217
// PortManager serving a port that the test drives, and a lending front end of the test's own.

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance {
class EventLoop;
class Rfc2217Server;
class SerialLine;
class SocketListener;
}  // namespace tarvance

namespace tarvance::testing {

/// How long a peer is waited for before a test gives up on it.
inline constexpr int64_t kPeerTimeoutUs = 5000000;
inline constexpr const char* kPython = "/usr/bin/python3";

/// Runs a program with its standard input and output on pipes; gives its process id, or -1.
pid_t spawn(std::vector<std::string> argv, int* to_child, int* from_child);
/// Whether kPython can import pyserial's RFC 2217 module (Debian package python3-serial).
bool python_serial_available();

/// A connected pair of local stream sockets, both non-blocking, whose ends have names (bound
/// in the abstract namespace) as a TCP connection's do: the address of fds[0] is the peer of
/// fds[1]. Unlike loopback TCP, what one end writes can be read at the other at once, so a
/// test on simulated time never waits for it. False when the system refused.
bool named_socket_pair(int fds[2]);

/// A pseudo-terminal pair: the test holds the master, the line opens the slave.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  /// Reads from the master until `n` bytes have come or the time is up.
  std::string read(size_t n);
  void write(std::string_view bytes);
  /// The slave's settings as the kernel holds them now.
  termios slave_settings() const;

  int master = -1;
  std::string slave_path;
};

/// pyserial's RFC 2217 PortManager serving a port that the test drives: its settings and the
/// bytes that reach it are reported line by line; its modem lines are set by command.
class PortManagerServer {
 public:
  /// Starts the server and waits (inside `loop`) for the port it listens on; `address` stays
  /// empty when it did not start.
  explicit PortManagerServer(EventLoop& loop);
  ~PortManagerServer();
  PortManagerServer(const PortManagerServer&) = delete;
  PortManagerServer& operator=(const PortManagerServer&) = delete;
  /// Reads the reports inside another loop's waits from now on.
  void move_to(EventLoop& loop);
  /// Sends the server one command line ("cd 0", "cts 1", "send HEX", "quit").
  void command(const std::string& line);
  /// Takes the first report line not yet taken that starts with `prefix`, waiting for it;
  /// empty after the time limit. Other lines stay for later.
  std::string wait_for(const std::string& prefix);
  /// Every byte reported to have reached the port, until `n` have come or the time is up.
  std::string data(size_t n);

  std::string address;  // 127.0.0.1:PORT

 private:
  void read();

  EventLoop* loop_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int watch_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
};

/// A lending front end of the test's own on a local socket (host/lending.h): it serves each
/// door that connects with a held RFC 2217 server and answers the door's SIGNATURE as the test
/// says, as tarvance-frontend would answer: with `challenge`, or with a refusal, or not at all.
/// The test then lends the door a port, or closes its connection.
class LendingPeer {
 public:
  enum class Answer { kChallenge, kRefusal, kNothing };

  /// Listens at `path`; `listening()` is false when it could not.
  LendingPeer(EventLoop& loop, const std::string& path);
  ~LendingPeer();
  bool listening() const { return listener_ != nullptr; }

  Answer answer = Answer::kChallenge;
  std::string challenge = "0123456789abcdef0123456789abcdef";
  std::string refusal = "no call is up";

  /// Whether a door has connected and named itself.
  bool asked() const { return !signature.empty(); }
  /// Lends the door that asked `port`.
  void lend(SerialLine& port);
  /// Closes the door's connection, as a front end that refuses or takes the line back does.
  void close();

  std::string signature;  // the door's SIGNATURE
  int doors = 0;          // connections taken

 private:
  std::unique_ptr<SocketListener> listener_;
  std::unique_ptr<Rfc2217Server> server_;
};

}  // namespace tarvance::testing
