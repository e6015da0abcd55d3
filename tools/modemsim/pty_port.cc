// Implementation details: the master is non-blocking; bytes from the slave go to the modem's
// DTE side one by one, and the modem's output is written to the master as it comes (a
// pseudo-terminal takes kilobytes before it would block, far more than a visit has on the way
// at once). The simulator keeps a descriptor of the slave open itself, so that the master does
// not report a hang-up while nobody else has the slave open, and sets it raw so that the line
// discipline passes every byte as it is.

#include "tools/modemsim/pty_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/event_loop.h"

namespace tarvance::modemsim {

std::unique_ptr<PtyPort> PtyPort::open(EventLoop& loop, SerialLine& modem, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  const char* name = ptsname(master);
  int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    error = std::string("cannot open the pseudo-terminal's slave: ") + std::strerror(errno);
    close(master);
    return nullptr;
  }
  termios raw;
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  return std::unique_ptr<PtyPort>(new PtyPort(loop, modem, master, slave, name));
}

PtyPort::PtyPort(EventLoop& loop, SerialLine& modem, int master, int slave, std::string path)
    : loop_(loop), modem_(modem), master_(master), slave_(slave), path_(std::move(path)) {
  modem_.set_listener([this] { modem_ready(); });
  watch_ = loop_.watch_fd(master_, POLLIN, [this](short) { from_slave(); });
}

PtyPort::~PtyPort() {
  loop_.unwatch_fd(watch_);
  close(slave_);
  close(master_);
}

void PtyPort::from_slave() {
  char buf[1024];
  ssize_t n = read(master_, buf, sizeof buf);
  for (ssize_t i = 0; i < n; ++i) modem_.send(static_cast<uint8_t>(buf[i]));
}

void PtyPort::modem_ready() {
  std::string out;
  uint8_t b;
  while (modem_.receive(b)) out += static_cast<char>(b);
  for (size_t done = 0; done < out.size();) {
    ssize_t n = write(master_, out.data() + done, out.size() - done);
    if (n <= 0) break;  // full or gone: the bytes are lost, as on a line nobody reads
    done += static_cast<size_t>(n);
  }
}

}  // namespace tarvance::modemsim
