// Implementation details: the device is opened non-blocking without becoming the controlling
// terminal, put in raw mode with CLOCAL (carrier is read, not obeyed) and without hardware
// flow control (the driver does CTS itself), and its settings are restored on close. HUPCL is
// left cleared when DTR is on at close: closing the device must not drop DTR, since the
// caller is handed back to the host connected. The kernel offers no descriptor for modem-line
// changes: a ModemLineWatch waits for them in TIOCMIWAIT and TIOCMGET is read when it wakes the
// loop; a device that cannot wait so has its lines read every kModemPollMs instead. A device
// that does not answer TIOCMGET has no modem lines and reads as carrier and clear-to-send on. A
// device that hangs up (a pty whose master closed) reads as carrier lost, and further bytes are
// dropped.

#include "host/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/event_loop.h"
#include "host/secret_wipe.h"

namespace tarvance {

namespace {

constexpr int kMaxKernelQueue = 4;          // bytes the kernel may hold before we wait
constexpr size_t kMaxReceived = 64 * 1024;  // stop reading the device beyond this

constexpr std::array<std::pair<uint32_t, speed_t>, 22> kSpeeds{{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
}};

// The fastest standard speed not above the one asked for (the slowest for less than 50).
speed_t speed_code(uint32_t bps) {
  speed_t code = kSpeeds.front().second;
  for (auto [value, c] : kSpeeds) {
    if (value <= bps) code = c;
  }
  return code;
}

std::optional<uint32_t> speed_value(speed_t code) {
  for (auto [value, c] : kSpeeds) {
    if (c == code) return value;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<TtyLine> TtyLine::open(EventLoop& loop, const std::string& path, std::string& error,
                                       bool exclusive) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    error = path + " is not a serial device";
    close(fd);
    return nullptr;
  }
  if (exclusive && ioctl(fd, TIOCEXCL) != 0) {
    error = "cannot have " + path + " to this program alone (TIOCEXCL): " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyLine>(new TtyLine(loop, fd, saved, exclusive));
}

TtyLine::TtyLine(EventLoop& loop, int fd, const termios& saved, bool exclusive)
    : loop_(loop), fd_(fd), saved_(saved), current_(saved), exclusive_(exclusive) {
  speed_found_ = speed_value(cfgetospeed(&saved_));
  cfmakeraw(&current_);
  current_.c_cflag |= CLOCAL | CREAD;
  current_.c_cflag &= ~(CRTSCTS | HUPCL);
  current_.c_iflag &= ~(IXON | IXOFF | IXANY);
  current_.c_cc[VMIN] = 0;
  current_.c_cc[VTIME] = 0;
  apply();

  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    has_modem_lines_ = true;
    dtr_found_ = (bits & TIOCM_DTR) != 0;
    rts_found_ = (bits & TIOCM_RTS) != 0;
    lines_ = ModemLines{(bits & TIOCM_CAR) != 0, (bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0,
                        (bits & TIOCM_RNG) != 0};
    watch_ = std::make_unique<ModemLineWatch>(
        loop_, [fd = fd_, count = -1LL]() mutable { return wait_for_modem_lines(fd, count); },
        [this] { read_modem_lines(); }, [this] { poll_modem_lines(); });
    if (!watch_->started()) poll_modem_lines();
  } else {
    lines_ = ModemLines{true, true, true, false};
  }
  watch_id_ = loop_.watch_fd(fd_, POLLIN, [this](short revents) { on_ready(revents); });
}

TtyLine::~TtyLine() {
  watch_.reset();  // its thread waits on the device
  if (poll_timer_ != 0) loop_.cancel_timer(poll_timer_);
  loop_.unwatch_fd(watch_id_);
  termios restore = saved_;
  int bits = 0;
  if (has_modem_lines_ && ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_DTR)) {
    restore.c_cflag &= ~HUPCL;
  }
  tcsetattr(fd_, TCSANOW, &restore);
  if (exclusive_) ioctl(fd_, TIOCNXCL);
  close(fd_);
  secret_wipe_each(received_);  // what the caller typed and nobody took
}

void TtyLine::apply() { tcsetattr(fd_, TCSANOW, &current_); }

void TtyLine::update_events() {
  short events = 0;
  if (!gone_) {
    if (received_.size() < kMaxReceived) events |= POLLIN;
    if (!out_.empty()) events |= POLLOUT;
  }
  loop_.set_fd_events(watch_id_, events);
}

void TtyLine::on_ready(short revents) {
  bool arrived = false;
  if (revents & POLLOUT) {
    while (!out_.empty()) {
      ssize_t n = write(fd_, out_.data(), out_.size());
      if (n <= 0) break;
      out_.erase(0, static_cast<size_t>(n));
    }
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[1024];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      received_.insert(received_.end(), buf, buf + n);
      secret_wipe(buf, static_cast<size_t>(n));  // what the caller types may be a password
      arrived = true;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      gone_ = true;
      out_.clear();
      lines_ = ModemLines{false, true, false, false};
      arrived = true;
    } else if (revents & (POLLHUP | POLLERR)) {
      gone_ = true;
      lines_ = ModemLines{false, true, false, false};
      arrived = true;
    }
  }
  update_events();
  if (arrived) notify();
}

void TtyLine::read_modem_lines() {
  int bits = 0;
  if (!gone_ && ioctl(fd_, TIOCMGET, &bits) == 0) {
    ModemLines l{(bits & TIOCM_CAR) != 0, (bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0,
                 (bits & TIOCM_RNG) != 0};
    if (!(l == lines_)) {
      lines_ = l;
      notify();
    }
  }
}

void TtyLine::poll_modem_lines() {
  poll_timer_ = 0;
  read_modem_lines();
  if (gone_) return;  // a hung-up device changes no more
  poll_timer_ =
      loop_.add_timer(loop_.now_us() + kModemPollMs * 1000, [this] { poll_modem_lines(); });
}

bool TtyLine::receive(uint8_t& byte) {
  if (received_.empty()) return false;
  byte = received_.front();
  received_.front() = 0;  // a freed slot keeps nothing the caller typed
  received_.pop_front();
  if (received_.size() == kMaxReceived - 1) update_events();
  return true;
}

bool TtyLine::ready_to_send() {
  if (gone_) return true;
  if (!out_.empty()) return false;
  int queued = 0;
  return ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < kMaxKernelQueue;
}

void TtyLine::send(uint8_t byte) { send_bytes(std::span<const uint8_t>(&byte, 1)); }

void TtyLine::send_bytes(std::span<const uint8_t> bytes) {
  if (gone_ || bytes.empty()) return;
  size_t done = 0;
  if (out_.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;  // hung up: noticed on read
    if (n > 0) done = static_cast<size_t>(n);
    if (done == bytes.size()) return;
  }
  out_.append(reinterpret_cast<const char*>(bytes.data()) + done, bytes.size() - done);
  update_events();
}

void TtyLine::set_modem_bit(int bit, bool on) {
  if (!has_modem_lines_) return;
  ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void TtyLine::set_dtr(bool on) { set_modem_bit(TIOCM_DTR, on); }
void TtyLine::set_rts(bool on) { set_modem_bit(TIOCM_RTS, on); }

void TtyLine::set_speed(uint32_t bits_per_second) {
  speed_t code = speed_code(bits_per_second);
  cfsetispeed(&current_, code);
  cfsetospeed(&current_, code);
  apply();
}

void TtyLine::set_format(const LineFormat& f) {
  tcflag_t& c = current_.c_cflag;
  c &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (f.data_bits) {
    case 5: c |= CS5; break;
    case 6: c |= CS6; break;
    case 7: c |= CS7; break;
    default: c |= CS8; break;
  }
  switch (f.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: c |= PARENB | PARODD; break;
    case Parity::kEven: c |= PARENB; break;
    case Parity::kMark: c |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: c |= PARENB | CMSPAR; break;
  }
  if (f.stop_bits == 2) c |= CSTOPB;
  apply();
}

}  // namespace tarvance
