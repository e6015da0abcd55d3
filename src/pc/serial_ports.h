#pragma once
// COM1 to COM4 of the virtual PC: for each, the UART at its standard address and IRQ, wired
// to the line that the port's setting names. A line is opened the first time the program
// touches the port's registers, so ports the program never uses are never opened (opening a
// host serial device raises its DTR). A port whose line cannot be opened has no UART: its
// registers read FFh, as an empty ISA bus does.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/serial_line.h"
#include "pc/uart8250.h"

namespace tarvance {

class EventLoop;
class Pic8259;
class PortBus;

/// Where each port's registers and interrupt are on a PC.
struct ComPortWiring {
  uint16_t base;
  int irq;
};
inline constexpr std::array<ComPortWiring, 4> kComPortWiring{
    {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

class SerialPorts {
 public:
  /// `lines[n - 1]` names the line of COM n; an empty name leaves the port without a UART, and
  /// its open error names the variable that sets it. `report` takes what a line tells the
  /// host's log of faults it finds by itself. `session_socket` is TARVANCE_SESSION_SOCKET: the
  /// descriptor of the caller's stream, where a line borrowed from a lending front end writes
  /// the front end's challenge; empty, the door has none.
  SerialPorts(EventLoop& loop, PortBus& ports, Pic8259& pic, std::array<std::string, 4> lines,
              std::function<void(std::string_view)> report = nullptr,
              std::string session_socket = "");
  ~SerialPorts();
  SerialPorts(const SerialPorts&) = delete;
  SerialPorts& operator=(const SerialPorts&) = delete;

  /// Wires COM `port` (1 to 4) to a line that is already open, in place of its setting.
  void attach(int port, std::unique_ptr<SerialLine> line);
  /// Names the line of COM `port` (1 to 4) in place of its setting, as the door's settings file
  /// gives it: only while the port has not been used (nothing opened or attached yet). False
  /// for a port that has.
  bool set_line_name(int port, std::string name);
  /// The UART of COM `port`, opening its line first if that has not been tried; null when the
  /// port has none.
  Uart8250* uart(int port);
  /// The line behind COM `port`, or null.
  SerialLine* line(int port);
  /// Why COM `port`'s line could not be opened; empty when it was or was never tried.
  const std::string& open_error(int port) const { return ports_[port - 1].error; }
  /// Whether a lending front end refused COM `port` its line, and why (kNone when it was not
  /// refused): the kinds a door's dialogue may act on, beside open_error's words.
  LineRefusal refusal(int port) const { return ports_[port - 1].refusal; }
  /// Whether COM `port`'s line has gone for good (its server closed the connection), told once:
  /// true the first time it is asked after that, so that the visit ends on it only once.
  bool take_line_loss(int port);
  const std::string& line_name(int port) const { return ports_[port - 1].name; }
  /// Wires COM `port` to the caller's connection (host/session_line.h), the stream the host
  /// handed the door (TARVANCE_SESSION_SOCKET), in place of a modem line that it has not or
  /// that could not be had. False with the reason in `error` when the door was handed none.
  bool attach_session(int port, std::string& error);

 private:
  struct Port {
    std::string name;
    bool tried = false;
    std::string error;
    LineRefusal refusal = LineRefusal::kNone;
    bool loss_told = false;
    std::unique_ptr<SerialLine> line;
    std::unique_ptr<Uart8250> uart;
  };
  void open(int port);
  void wire(int port);
  int session_fd();

  EventLoop& loop_;
  Pic8259& pic_;
  std::function<void(std::string_view)> report_;
  std::array<Port, 4> ports_;
  std::string session_socket_;
  bool session_read_ = false;
  int session_fd_ = -1;  // the caller's stream, once looked at
};

/// The environment variable that names the caller's stream (its socket's descriptor).
inline constexpr const char* kSessionSocketVariable = "TARVANCE_SESSION_SOCKET";

/// The environment variable that names COM `port`'s line: TARVANCE_COM1 to TARVANCE_COM4.
std::string com_variable(int port);

/// The line names for COM1 to COM4 from the host's TARVANCE_COM1 to TARVANCE_COM4; an unset
/// variable, like an empty one, gives the port no line. `getenv` looks a variable up (null
/// when unset).
std::array<std::string, 4> com_lines_from_environment(
    const std::function<const char*(const char*)>& getenv);

}  // namespace tarvance
