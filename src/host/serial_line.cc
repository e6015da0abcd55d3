#include "host/serial_line.h"

#include "host/ip232_line.h"
#include "host/rfc2217_line.h"
#include "host/tty_line.h"

namespace tarvance {

std::unique_ptr<SerialLine> open_serial_line(EventLoop& loop, const std::string& name,
                                             std::string& error) {
  constexpr std::string_view kRfc2217 = "rfc2217://";
  constexpr std::string_view kIp232 = "ip232://";
  std::string_view n = name;
  if (n.starts_with(kRfc2217)) return Rfc2217Line::open(loop, n.substr(kRfc2217.size()), error);
  if (n.starts_with(kIp232)) return Ip232Line::open(loop, n.substr(kIp232.size()), error);
  if (n.find("://") != std::string_view::npos) {
    error = "unknown kind of line \"" + name + "\"";
    return nullptr;
  }
  return TtyLine::open(loop, name, error);
}

}  // namespace tarvance
