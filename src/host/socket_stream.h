#pragma once
// A TCP connection driven by the event loop, for the network serial lines: connecting with a
// time limit, reading as data arrives, and writing without blocking (what the socket cannot
// take yet is kept and sent when it can). A connection to a local (Unix-domain) stream socket
// works the same way.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct addrinfo;
struct sockaddr_un;

namespace tarvance {

class EventLoop;

/// Splits "HOST:PORT"; HOST may be a bracketed IPv6 address. False when malformed.
bool split_host_port(std::string_view text, std::string& host, uint16_t& port);

/// The address of the local socket at `path`; false with the reason in `error` when the path
/// is empty or too long for one.
bool local_socket_address(const std::string& path, sockaddr_un& address, std::string& error);

/// The addresses of a stream socket's peer, as getaddrinfo() gives them.
using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;
/// Looks up "HOST:PORT" (nothing is sent to HOST itself); null with the reason in `error`.
AddressList resolve_host_port(std::string_view host_port, std::string& error);

class SocketStream {
 public:
  /// How long a connection may take to be accepted.
  static constexpr int64_t kConnectTimeoutMs = 5000;
  /// While this many bytes wait to go, nothing more is read from the far end.
  static constexpr size_t kMaxQueued = 64 * 1024;

  /// Connects to "HOST:PORT", waiting in the event loop; null with the reason in `error`.
  static std::unique_ptr<SocketStream> connect(EventLoop& loop, std::string_view host_port,
                                               std::string& error);
  /// Connects to the local stream socket at `path`; null with the reason in `error`.
  static std::unique_ptr<SocketStream> connect_local(EventLoop& loop, const std::string& path,
                                                     std::string& error);
  /// Takes over a connected, non-blocking socket (one a listener accepted).
  static std::unique_ptr<SocketStream> adopt(EventLoop& loop, int fd);
  /// Closes the connection: what waits goes out first (for up to 1 s, while the far end takes
  /// it), and what the far end sent unread is read away, so that the close does not reset it.
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  /// `on_data` gets the bytes as they arrive; `on_closed` runs once when the connection ends.
  /// Both run inside a wait, never inside write().
  void set_handlers(std::function<void(std::string_view)> on_data, std::function<void()> on_closed);
  /// Queues bytes for sending; they are lost once the connection has ended.
  void write(std::string_view bytes);
  /// Bytes written but not yet taken by the socket.
  size_t queued() const { return out_.size(); }
  EventLoop& loop() const { return loop_; }
  /// The socket itself, to hand to another program (as a BBS hands a door its caller's).
  int descriptor() const { return fd_; }
  bool connected() const { return fd_ >= 0 && !closed_; }
  /// Whether the far end is on this machine: a loopback address, or a local socket.
  bool peer_is_local() const;
  /// The process at the far end of a local socket, as the kernel recorded it when it
  /// connected (SO_PEERCRED): false when there is none (another kind of socket, or one gone).
  bool peer_process(uid_t& uid, pid_t& pid) const;
  /// Stops or resumes reading (the reader is not keeping up).
  void pause_reading(bool paused);
  /// Ends the connection from this side at once, as a failing server or network would: an
  /// orderly close, or with `reset` a reset (RST) that discards what is queued. on_closed runs
  /// as when the peer ends it.
  void end(bool reset);

 private:
  SocketStream(EventLoop& loop, int fd);
  void on_ready(short revents);
  void flush();
  void close_soon();
  void finish();
  void update_events();

  EventLoop& loop_;
  int fd_;
  int watch_id_ = 0;
  bool closed_ = false;
  bool paused_ = false;
  uint64_t close_timer_ = 0;
  std::string out_;
  std::function<void(std::string_view)> on_data_;
  std::function<void()> on_closed_;
};

}  // namespace tarvance
