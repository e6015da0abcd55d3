#include "host/rfc2217_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/visit.h"
#include "host/event_loop.h"
#include "modem/com_driver.h"
#include "pc/pc.h"

extern char** environ;

namespace tarvance {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int64_t kTimeoutUs = 5000000;

// Runs a program with its standard input and output on pipes; gives its exit status.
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
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  return pid;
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

// pyserial's RFC 2217 PortManager serving a port that the test drives: its settings and the
// bytes that reach it are reported line by line; its modem lines are set by command.
class PortManagerServer {
 public:
  explicit PortManagerServer(EventLoop& loop) : loop_(&loop) {
    pid_ = spawn({kPython, TARVANCE_SOURCE_DIR "/tests/fixtures/rfc2217_port_manager.py"}, &to_,
                 &from_);
    if (pid_ < 0) return;
    fcntl(from_, F_SETFL, O_NONBLOCK);
    watch_ = loop_->watch_fd(from_, POLLIN, [this](short) { read(); });
    std::string port = wait_for("port ");
    if (!port.empty()) address = "127.0.0.1:" + port.substr(5);
  }
  ~PortManagerServer() {
    loop_->unwatch_fd(watch_);
    if (to_ >= 0) close(to_);  // end of input: the server ends
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      int status;
      for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  /// Reads the reports inside another loop's waits from now on.
  void move_to(EventLoop& loop) {
    loop_->unwatch_fd(watch_);
    loop_ = &loop;
    watch_ = loop_->watch_fd(from_, POLLIN, [this](short) { read(); });
  }
  void command(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  /// Takes the first report line not yet taken that starts with `prefix`, waiting for it;
  /// empty after the time limit. Other lines stay for later.
  std::string wait_for(const std::string& prefix) {
    int64_t deadline = loop_->now_us() + kTimeoutUs;
    for (;;) {
      for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->starts_with(prefix)) {
          std::string l = *it;
          lines_.erase(it);
          return l;
        }
      }
      if (loop_->now_us() >= deadline) return "";
      loop_->run_once(deadline);
    }
  }
  /// Every byte reported to have reached the port, until `n` have come or the time is up.
  std::string data(size_t n) {
    std::string got;
    while (got.size() < n) {
      std::string l = wait_for("data ");
      if (l.empty()) break;
      for (size_t i = 5; i + 1 < l.size(); i += 2) {
        got += static_cast<char>(std::stoi(l.substr(i, 2), nullptr, 16));
      }
    }
    return got;
  }

  std::string address;

 private:
  void read() {
    char buf[512];
    ssize_t n;
    while ((n = ::read(from_, buf, sizeof buf)) > 0) partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
  }

  EventLoop* loop_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int watch_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
};

class Rfc2217Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!python_serial_available()) {
      GTEST_SKIP() << kPython << " cannot import serial.rfc2217 (Debian package python3-serial)";
    }
    server = std::make_unique<PortManagerServer>(loop);
    ASSERT_FALSE(server->address.empty()) << "the RFC 2217 server did not start";
  }
  void open() {
    std::string error;
    line = Rfc2217Line::open(loop, server->address, error);
    ASSERT_TRUE(line) << error;
    line->set_listener([this] { ++changes; });
    ASSERT_NE(server->wait_for("client"), "");
  }
  // Runs the loop until `done` holds or the time is up.
  bool run_until(const std::function<bool()>& done) {
    int64_t deadline = loop.now_us() + kTimeoutUs;
    while (!done() && loop.now_us() < deadline) loop.run_once(deadline);
    return done();
  }

  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<PortManagerServer> server;
  std::unique_ptr<Rfc2217Line> line;
  int changes = 0;
};

TEST_F(Rfc2217Test, NegotiatesAndKeepsDtrAndRtsOnAtConnect) {
  open();
  EXPECT_EQ(server->wait_for("dtr"), "dtr 1");
  EXPECT_EQ(server->wait_for("rts"), "rts 1");
  EXPECT_TRUE(run_until([&] { return line->com_port_agreed(); }));
}

TEST_F(Rfc2217Test, DtrChangesReachThePort) {
  open();
  ASSERT_EQ(server->wait_for("dtr"), "dtr 1");
  ASSERT_EQ(server->wait_for("rts"), "rts 1");
  line->set_dtr(false);
  EXPECT_EQ(server->wait_for("dtr"), "dtr 0");
  line->set_dtr(true);
  EXPECT_EQ(server->wait_for("dtr"), "dtr 1");
  line->set_rts(false);
  EXPECT_EQ(server->wait_for("rts"), "rts 0");
}

TEST_F(Rfc2217Test, CarrierAndClearToSendChangesReachTheLine) {
  open();
  server->command("cd 0");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  EXPECT_TRUE(line->modem_lines().cts);
  server->command("cts 0");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().cts; }));
  server->command("cd 1");
  server->command("cts 1");
  EXPECT_TRUE(run_until([&] { return line->modem_lines().dcd && line->modem_lines().cts; }));
  EXPECT_GE(changes, 3);
}

TEST_F(Rfc2217Test, FfBytesAreDoubledBothWays) {
  open();
  std::string out(
      "A\xFF"
      "B\xFF\xFF\x00\r\n",
      8);
  for (char c : out) line->send(static_cast<uint8_t>(c));
  EXPECT_EQ(server->data(out.size()), out);
  server->command("send ff00ff41fffa0d0a");
  std::string got;
  EXPECT_TRUE(run_until([&] {
    uint8_t b;
    while (line->receive(b)) got += static_cast<char>(b);
    return got.size() >= 8;
  }));
  EXPECT_EQ(got, std::string("\xFF\x00\xFF"
                             "A\xFF\xFA\r\n",
                             8));
}

TEST_F(Rfc2217Test, SpeedAndFormatReachThePort) {
  open();
  line->set_speed(2400);
  EXPECT_EQ(server->wait_for("baudrate"), "baudrate 2400");
  line->set_format(LineFormat{7, Parity::kEven, 2});
  EXPECT_EQ(server->wait_for("bytesize"), "bytesize 7");
  EXPECT_EQ(server->wait_for("parity"), "parity E");
  EXPECT_EQ(server->wait_for("stopbits"), "stopbits 2");
}

TEST_F(Rfc2217Test, ALostConnectionIsALostCarrier) {
  open();
  server->command("quit");
  EXPECT_TRUE(run_until([&] { return !line->modem_lines().dcd; }));
  EXPECT_TRUE(line->modem_lines().cts);  // nothing waits for a line that has gone
  EXPECT_FALSE(line->connected());
  line->send('x');
  line->set_dtr(false);
}

// The driver through the whole virtual PC, as TARVANCE_COM1=rfc2217://HOST:PORT gives it.
TEST_F(Rfc2217Test, TheDriverHandsTheLineBackWithDtrOn) {
  PcConfig config;
  config.catch_signals = false;
  config.com_lines[0] = "rfc2217://" + server->address;
  Pc pc(clock, config);
  server->move_to(pc.loop);
  Visit v(pc, Settings{});
  int code = run_program(pc, [&] {
    open_modem_port(v, 1, 2400);
    ASSERT_TRUE(v.com.installed);
    ASSERT_NE(server->wait_for("client"), "");
    EXPECT_EQ(server->wait_for("baudrate"), "baudrate 2400");
    EXPECT_EQ(server->wait_for("parity"), "parity N");
    EXPECT_TRUE(com_carrier(v));
    com_dtr_off(v);
    com_send_string(v, Text(std::string_view("ATH0\r\n\xFF", 7)));
    while (!com_tx_empty(v)) pc.idle();
    EXPECT_EQ(server->data(7), std::string("ATH0\r\n\xFF"));
    server->command("send 0d0a4f4b0d0a");
    int64_t deadline = clock.now_us() + kTimeoutUs;
    while (v.com.rx_count < 6 && clock.now_us() < deadline) pc.idle();
    EXPECT_EQ(v.com.rx_count, 6);
    server->command("cd 0");
    while (com_carrier(v) && clock.now_us() < deadline) pc.idle();
    EXPECT_FALSE(com_carrier(v));
    com_deinstall(v);
  });
  EXPECT_EQ(code, 0);
  // DTR: on at connect, dropped by the door, and on again when the driver was removed.
  std::vector<std::string> dtr;
  for (std::string l; !(l = server->wait_for("dtr")).empty();) {
    dtr.push_back(l);
    if (dtr.size() == 3) break;
  }
  EXPECT_EQ(dtr, (std::vector<std::string>{"dtr 1", "dtr 0", "dtr 1"}));
  server->move_to(loop);  // the PC goes first
}

}  // namespace
}  // namespace tarvance
