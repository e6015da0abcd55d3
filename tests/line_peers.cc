/*
 * Plays the far ends of serial lines: child processes on pipes, local socket pairs,
 * pseudo-terminals and a lending server on a local socket. PortManagerServer talks with a Python
 * child: commands go down one pipe, and report lines come up the other through read(), which
 * queues them for wait_for() and data(). Those two run the event loop themselves while they wait.
 * LendingPeer works by callbacks instead: a door connects, its signature is kept and answered, and
 * lend() can then give it a port.
 */
#include "line_peers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/lending.h"
#include "host/rfc2217_server.h"
#include "host/socket_listener.h"

extern char** environ;

namespace tarvance::testing {

// posix_spawn() does not search PATH, so argv[0] must be a path. The pipes are close-on-exec and
// the child gets only its copies on 0 and 1; if it also held the writing end of its own input,
// closing *to_child would never reach it as end of file.
pid_t spawn(std::vector<std::string> argv, int* to_child, int* from_child) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends, so that *from_child can read end of file once the child
  // has gone.
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  return pid;
}

bool named_socket_pair(int fds[2]) {
  // A bind() with the family alone gives the socket a fresh name of its own.
  sockaddr_un any{};
  any.sun_family = AF_UNIX;
  const auto* unnamed = reinterpret_cast<const sockaddr*>(&any);
  const socklen_t family_only = sizeof any.sun_family;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un name{};
  socklen_t length = sizeof name;
  int server = -1;
  // With room in the backlog connect() returns before accept4() is called, so one thread can do
  // both. The client is bound before it connects, since the server would otherwise see a peer
  // without a name.
  if (listener >= 0 && client >= 0 && bind(listener, unnamed, family_only) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&name), &length) == 0 &&
      bind(client, unnamed, family_only) == 0 &&
      connect(client, reinterpret_cast<sockaddr*>(&name), length) == 0) {
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  if (listener >= 0) close(listener);
  if (server < 0 || fcntl(client, F_SETFL, O_NONBLOCK) != 0) {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    return false;
  }
  fds[0] = client;
  fds[1] = server;
  return true;
}

bool python_serial_available() {
  int to, from;
  pid_t pid = spawn({kPython, "-c", "import serial.rfc2217"}, &to, &from);
  if (pid < 0) return false;
  close(to);
  close(from);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Pty::Pty() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  slave_path = ptsname(master);
}

Pty::~Pty() {
  if (master >= 0) close(master);
}

// Takes up to 256 bytes at a time, so it may return more than asked: with 10 waiting, read(1)
// gives 10. A failed read does not end the wait; only enough bytes or the deadline does.
std::string Pty::read(size_t n) {
  std::string got;
  RealClock clock;
  int64_t deadline = clock.now_us() + kPeerTimeoutUs;
  while (got.size() < n && clock.now_us() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t r = ::read(master, buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
  }
  return got;
}

void Pty::write(std::string_view bytes) {
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

termios Pty::slave_settings() const {
  termios t{};
  int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  tcgetattr(fd, &t);
  close(fd);
  return t;
}

PortManagerServer::PortManagerServer(EventLoop& loop) : loop_(&loop) {
  pid_ =
      spawn({kPython, TARVANCE_SOURCE_DIR "/tests/fixtures/rfc2217_port_manager.py"}, &to_, &from_);
  if (pid_ < 0) return;
  fcntl(from_, F_SETFL, O_NONBLOCK);
  watch_ = loop_->watch_fd(from_, POLLIN, [this](short) { read(); });
  std::string port = wait_for("port ");
  if (!port.empty()) address = "127.0.0.1:" + port.substr(5);
}

PortManagerServer::~PortManagerServer() {
  loop_->unwatch_fd(watch_);
  if (to_ >= 0) close(to_);  // end of input: the server ends
  if (from_ >= 0) close(from_);
  if (pid_ > 0) {
    int status;
    // Up to 50 polls 20 ms apart give the child about a second to end. Once one of them has reaped
    // it, the next waitpid() returns -1 and not 0, so the kill is passed over.
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

// Queued lines and a half-read one carry over. The old loop must still exist here, and the new one
// must outlive this object, whose destructor unwatches on it.
void PortManagerServer::move_to(EventLoop& loop) {
  loop_->unwatch_fd(watch_);
  loop_ = &loop;
  watch_ = loop_->watch_fd(from_, POLLIN, [this](short) { read(); });
}

void PortManagerServer::command(const std::string& line) {
  std::string l = line + "\n";
  ASSERT_EQ(::write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
}

std::string PortManagerServer::wait_for(const std::string& prefix) {
  int64_t deadline = loop_->now_us() + kPeerTimeoutUs;
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->starts_with(prefix)) {
        std::string l = *it;
        lines_.erase(it);
        return l;
      }
    }
    // Tested after the queue is searched, so a line that came in the last turn of the loop is
    // still found.
    if (loop_->now_us() >= deadline) return "";
    loop_->run_once(deadline);
  }
}

std::string PortManagerServer::data(size_t n) {
  std::string got;
  while (got.size() < n) {
    std::string l = wait_for("data ");
    if (l.empty()) break;
    // Hex pairs follow the five characters of the prefix: "data 4142" adds A at i = 5 and B at i =
    // 7. Reports are taken whole, so the result can be longer than n.
    for (size_t i = 5; i + 1 < l.size(); i += 2) {
      got += static_cast<char>(std::stoi(l.substr(i, 2), nullptr, 16));
    }
  }
  return got;
}

// Empties the non-blocking pipe, then cuts off complete lines. After "data 41", a newline and
// "da", the "da" waits in partial_ for the next call.
void PortManagerServer::read() {
  char buf[512];
  ssize_t n;
  while ((n = ::read(from_, buf, sizeof buf)) > 0) partial_.append(buf, static_cast<size_t>(n));
  size_t nl;
  while ((nl = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, nl));
    partial_.erase(0, nl + 1);
  }
}

LendingPeer::LendingPeer(EventLoop& loop, const std::string& path) {
  std::string error;
  listener_ = SocketListener::listen_local(loop, path, error);
  EXPECT_TRUE(listener_) << error;
  if (!listener_) return;
  listener_->set_on_accept([this](std::unique_ptr<SocketStream> stream) {
    ++doors;
    // A later door replaces the server of the one before. The server holds no port until lend()
    // admits one.
    server_ = Rfc2217Server::held(std::move(stream), "test front end", nullptr);
    server_->set_on_signature([this](std::string_view text) {
      signature = std::string(text);
      if (answer == Answer::kChallenge) {
        server_->send_signature(std::string(lending::kChallenge) + challenge);
      } else if (answer == Answer::kRefusal) {
        server_->send_signature(std::string(lending::kRefused) + refusal);
      }
    });
  });
}

// Defined here because the header only forward-declares the listener and server classes, and
// unique_ptr needs the complete types to delete them.
LendingPeer::~LendingPeer() = default;

void LendingPeer::lend(SerialLine& port) {
  if (server_)
    server_->admit(port, Rfc2217Server::PortSettings{"test front end", 2400, {}, true, true});
}

void LendingPeer::close() {
  if (server_) server_->drop_connection(false);
}

}  // namespace tarvance::testing
