/*
 * Turns the name in a port's setting into an open line. The name's prefix alone decides its kind,
 * and the address or socket path is whatever follows that prefix. Opening tries the local socket
 * path first, then chooses by kind; the caller owns the line it gets.
 */
#include "host/serial_line.h"

#include "host/ip232_line.h"
#include "host/rfc2217_line.h"
#include "host/tty_line.h"

namespace tarvance {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kIp232 = "ip232://";
constexpr std::string_view kRfc2217Unix = "rfc2217+unix:";

}  // namespace

LineKind line_kind(const std::string& name) {
  std::string_view n = name;
  if (n.empty()) return LineKind::kNone;
  if (n.starts_with(kRfc2217) || n.starts_with(kRfc2217Unix)) return LineKind::kRfc2217;
  if (n.starts_with(kIp232)) return LineKind::kIp232;
  if (n.find("://") != std::string_view::npos) return LineKind::kUnknown;
  return LineKind::kDevice;
}

std::string_view line_address(const std::string& name) {
  std::string_view n = name;
  switch (line_kind(name)) {
    // A "rfc2217+unix:" name is of this kind too but carries no HOST:PORT, so its address is
    // empty.
    case LineKind::kRfc2217: return n.starts_with(kRfc2217) ? n.substr(kRfc2217.size()) : "";
    case LineKind::kIp232: return n.substr(kIp232.size());
    default: return {};
  }
}

std::string_view line_socket_path(const std::string& name) {
  std::string_view n = name;
  return n.starts_with(kRfc2217Unix) ? n.substr(kRfc2217Unix.size()) : std::string_view();
}

std::unique_ptr<SerialLine> open_serial_line(EventLoop& loop, const std::string& name,
                                             std::string& error, const LineOpening& opening,
                                             LineRefusal* refusal) {
  LineRefusal kind = LineRefusal::kNone;
  std::unique_ptr<SerialLine> line;
  if (std::string_view path = line_socket_path(name); !path.empty()) {
    line = borrow_line(loop, std::string(path), opening.session_fd, error, kind);
  } else {
    switch (line_kind(name)) {
      case LineKind::kRfc2217:
        line = Rfc2217Line::open(loop, line_address(name), error, "tarvance " TARVANCE_VERSION);
        break;
      case LineKind::kIp232: line = Ip232Line::open(loop, line_address(name), error); break;
      case LineKind::kUnknown: error = "unknown kind of line \"" + name + "\""; break;
      default: line = TtyLine::open(loop, name, error, opening.exclusive); break;
    }
  }
  // Written on success too, replacing the caller's old value; only borrow_line is handed `kind` to
  // change.
  if (refusal != nullptr) *refusal = kind;
  return line;
}

}  // namespace tarvance
