/*
 * Turns a port's setting into an open line: line_kind() sorts the name by its prefix, and
 * open_serial_line() passes a network line's address, or a device's whole name, to the matching
 * class.
 */
#include "host/serial_line.h"

#include "host/ip232_line.h"
#include "host/rfc2217_line.h"
#include "host/tty_line.h"

namespace tarvance {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kIp232 = "ip232://";

}  // namespace

LineKind line_kind(const std::string& name) {
  std::string_view n = name;
  if (n.empty()) return LineKind::kNone;
  if (n.starts_with(kRfc2217)) return LineKind::kRfc2217;
  if (n.starts_with(kIp232)) return LineKind::kIp232;
  // Has to follow the two known prefixes, which contain "://" themselves.
  if (n.find("://") != std::string_view::npos) return LineKind::kUnknown;
  return LineKind::kDevice;
}

std::string_view line_address(const std::string& name) {
  std::string_view n = name;
  switch (line_kind(name)) {
    case LineKind::kRfc2217: return n.substr(kRfc2217.size());
    case LineKind::kIp232: return n.substr(kIp232.size());
    default: return {};
  }
}

std::unique_ptr<SerialLine> open_serial_line(EventLoop& loop, const std::string& name,
                                             std::string& error, std::string_view signature) {
  switch (line_kind(name)) {
    case LineKind::kRfc2217: return Rfc2217Line::open(loop, line_address(name), error, signature);
    case LineKind::kIp232: return Ip232Line::open(loop, line_address(name), error);
    case LineKind::kUnknown: error = "unknown kind of line \"" + name + "\""; return nullptr;
    // kNone lands here along with kDevice, so an empty name reaches TtyLine::open() as it is.
    default: return TtyLine::open(loop, name, error);
  }
}

}  // namespace tarvance
