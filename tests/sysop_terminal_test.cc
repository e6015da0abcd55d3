// The door as the BBS starts it, on a sysop's terminal that is a pty, with the caller on a
// second pty as its serial line: a caller name holding escape sequences and other control
// bytes reaches the sysop's terminal only as the glyphs of its characters, never as the
// sequences themselves.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

namespace tarvance {
namespace {

// Reads what is there without waiting; false once the other side has gone.
bool drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
    } else {
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  }
}

TEST(SysopTerminal, ACallersEscapeSequencesShowAsGlyphs) {
  const std::string name = "EVIL\x1b]2;OWNED\x07\x1b[31mRED\x9b" "6n\x1b[2J";
  testing::TempDir dir;
  dir.write("SFDOORS.DAT", testing::sample_door_file({{2, name}}));
  dir.write("MESSAGES.TXT", "slot 1\r\n");
  dir.write("RNAreaCd.LST", "415\r\n");

  // The caller's end of the serial line.
  int caller = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(grantpt(caller), 0);
  ASSERT_EQ(unlockpt(caller), 0);
  std::string line_path = ptsname(caller);

  const std::string door = std::string(TARVANCE_BINARY_DIR) + "/tarvance";
  ASSERT_EQ(access(door.c_str(), X_OK), 0) << door;
  winsize size{25, 80, 0, 0};
  int sysop = -1;
  pid_t pid = forkpty(&sysop, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TARVANCE_COM1", line_path.c_str(), 1);
    unsetenv("RNFILES");
    unsetenv("RNFiles");
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(sysop, F_SETFL, O_NONBLOCK);

  std::string screen, line;
  bool answered = false;
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool sysop_open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{sysop, POLLIN, 0}, {caller, POLLIN, 0}};
    poll(fds, 2, 50);
    if (sysop_open) sysop_open = drain(sysop, screen);
    drain(caller, line);
    if (!answered && line.find("(Y/N) ? ") != std::string::npos) {
      ASSERT_EQ(write(caller, "N", 1), 1);
      answered = true;
    }
    if (status == -1 && waitpid(pid, &status, WNOHANG) == 0) status = -1;
    if (status != -1 && !sysop_open) break;
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the door did not end; the sysop's terminal got:\n" << screen;
  }
  close(sysop);
  close(caller);

  EXPECT_TRUE(answered) << "the caller got:\n" << line;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The caller got the name as it stands: it is the caller's own.
  EXPECT_NE(line.find(name), std::string::npos);
  // The sysop's terminal got none of the name's sequences...
  for (const std::string& sequence :
       {std::string("\x1b]2;OWNED"), std::string("OWNED\x07"), std::string("\x1b[31mRED"),
        std::string("\x9b" "6n")}) {
    EXPECT_EQ(screen.find(sequence), std::string::npos) << ::testing::PrintToString(sequence);
  }
  // ...but every character of it, as its code page 437 glyph (ESC is an arrow, BEL a bullet).
  EXPECT_NE(screen.find("EVIL\u2190]2;OWNED\u2022\u2190[31mRED\u00a26n\u2190[2J"),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace tarvance
