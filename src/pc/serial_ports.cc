// Implementation details: each port maps its eight registers on the port bus at start. The
// first access opens the line (once; a failure is remembered and the port stays empty) and
// builds the UART on it, whose interrupt line is wired to the port's IRQ on the PIC with the
// port number as the source, so COM1 and COM3 can share IRQ 4 as on the ISA bus. The caller's
// stream is looked at when the first line opens, and a fault in its setting reported then,
// once; the lines then go on without it (a lending front end cannot be sent its challenge).

#include "pc/serial_ports.h"

#include "host/event_loop.h"
#include "host/session_line.h"
#include "host/session_socket.h"
#include "pc/pic8259.h"
#include "pc/port_bus.h"

namespace tarvance {

SerialPorts::SerialPorts(EventLoop& loop, PortBus& bus, Pic8259& pic,
                         std::array<std::string, 4> lines,
                         std::function<void(std::string_view)> report, std::string session_socket)
    : loop_(loop),
      pic_(pic),
      report_(std::move(report)),
      session_socket_(std::move(session_socket)) {
  for (int n = 1; n <= 4; ++n) {
    ports_[n - 1].name = std::move(lines[n - 1]);
    uint16_t base = kComPortWiring[n - 1].base;
    bus.map(
        base, static_cast<uint16_t>(base + 7),
        [this, n, base](uint16_t port) -> uint8_t {
          Uart8250* u = uart(n);
          return u ? u->read(static_cast<uint8_t>(port - base)) : 0xFF;
        },
        [this, n, base](uint16_t port, uint8_t value) {
          if (Uart8250* u = uart(n)) u->write(static_cast<uint8_t>(port - base), value);
        });
  }
}

SerialPorts::~SerialPorts() {
  // The UARTs go before the lines they are wired to.
  for (Port& p : ports_) p.uart.reset();
}

void SerialPorts::attach(int port, std::unique_ptr<SerialLine> line) {
  Port& p = ports_[port - 1];
  p.uart.reset();
  p.line = std::move(line);
  p.tried = true;
  p.error.clear();
  wire(port);
}

bool SerialPorts::set_line_name(int port, std::string name) {
  if (port < 1 || port > 4 || ports_[port - 1].tried) return false;
  ports_[port - 1].name = std::move(name);
  return true;
}

void SerialPorts::wire(int port) {
  Port& p = ports_[port - 1];
  if (!p.line) return;
  p.line->set_reporter(report_);
  int irq = kComPortWiring[port - 1].irq;
  p.uart = std::make_unique<Uart8250>(
      loop_, *p.line, [this, irq, port](bool level) { pic_.set_request(irq, port, level); });
}

void SerialPorts::open(int port) {
  Port& p = ports_[port - 1];
  p.tried = true;
  if (p.name.empty()) {
    // Nothing is opened by guess: on many machines /dev/ttyS0 is the system console.
    p.error = "no line: set " + com_variable(port) +
              " to the modem's line (a device path, rfc2217://HOST:PORT or ip232://HOST:PORT)";
    return;
  }
  p.line = open_serial_line(loop_, p.name, p.error, LineOpening{session_fd(), false}, &p.refusal);
  wire(port);
}

int SerialPorts::session_fd() {
  if (session_read_ || session_socket_.empty()) return session_fd_;
  session_read_ = true;
  SessionSocket s = read_session_socket(session_socket_);
  session_fd_ = s.fd;
  if (session_fd_ < 0 && report_) {
    report_(std::string(kSessionSocketVariable) + ": " + s.error +
            "; a front end that lends its modem cannot be sent its challenge through the "
            "caller's stream, and refuses the line");
  }
  return session_fd_;
}

bool SerialPorts::attach_session(int port, std::string& error) {
  if (port < 1 || port > 4) return false;
  if (session_socket_.empty()) {
    error = std::string(kSessionSocketVariable) + " is not set: the host handed the door no connection";
    return false;
  }
  const int fd = session_fd();
  if (fd < 0) {
    error = std::string(kSessionSocketVariable) + ": " + read_session_socket(session_socket_).error;
    return false;
  }
  std::unique_ptr<SessionLine> line = SessionLine::open(loop_, fd, error);
  if (!line) return false;
  attach(port, std::move(line));
  return true;
}

bool SerialPorts::take_line_loss(int port) {
  if (port < 1 || port > 4) return false;
  Port& p = ports_[port - 1];
  if (p.loss_told || !p.line || !p.line->gone()) return false;
  p.loss_told = true;
  return true;
}

Uart8250* SerialPorts::uart(int port) {
  if (port < 1 || port > 4) return nullptr;
  Port& p = ports_[port - 1];
  if (!p.tried) open(port);
  return p.uart.get();
}

SerialLine* SerialPorts::line(int port) {
  if (port < 1 || port > 4) return nullptr;
  return ports_[port - 1].line.get();
}

std::string com_variable(int port) { return "TARVANCE_COM" + std::to_string(port); }

std::array<std::string, 4> com_lines_from_environment(
    const std::function<const char*(const char*)>& getenv) {
  std::array<std::string, 4> lines;
  for (int n = 1; n <= 4; ++n) {
    const char* value = getenv(com_variable(n).c_str());
    if (value != nullptr) lines[n - 1] = value;
  }
  return lines;
}

}  // namespace tarvance
