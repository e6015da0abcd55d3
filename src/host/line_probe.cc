// Implementation details: a device, or a lending front end's local socket, is judged by stat()
// and faccessat() with the effective user's rights, which is how open() and connect() would
// judge it; the owner, group and mode go with the
// answer, since a device the door may not open is nearly always one whose group the door's
// user is not in. Whether a device is a terminal is the kernel's to say without opening it:
// its list of terminal drivers (/proc/tty/drivers) gives each driver's major number and range
// of minor numbers, and a device that none of them serves (/dev/null) takes no termios
// settings, so the door could never drive a modem on it. A network line's name is resolved as
// a connection would resolve it, and the first address is given in numbers.

#include "host/line_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/clock.h"
#include "host/event_loop.h"
#include "host/socket_stream.h"

namespace tarvance {

namespace {

std::string user_name(uid_t uid) {
  if (const passwd* p = getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

// A file that must be of one kind (a device, a socket) and open to this user for `rights`:
// its kind, owner, group and mode, and whether this user may use it, as open() and connect()
// would judge it. False when it is not there or not of the kind; `st` holds what stat() gave.
bool probe_file(const std::string& path, bool (*is_kind)(mode_t), const char* kind, int rights,
                const char* refused, LineProbe& probe, struct stat& st) {
  if (stat(path.c_str(), &st) != 0) {
    probe.found = path + ": " + std::strerror(errno);
    return false;
  }
  if (!is_kind(st.st_mode)) {
    probe.found = path + " is not a " + kind;
    return false;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  probe.found = std::string(kind) + ", owner " + user_name(st.st_uid) + ", group " +
                group_name(st.st_gid) + ", mode " + mode;
  if (faccessat(AT_FDCWD, path.c_str(), rights, AT_EACCESS) != 0) {
    probe.found +=
        std::string(": this user may not ") + refused + " (" + std::strerror(errno) + ")";
    return true;
  }
  probe.usable = true;
  return true;
}

// The terminal driver that serves character device `device`, from the kernel's list: lines
// "NAME /dev/PREFIX MAJOR MINORS TYPE", MINORS one number or FIRST-LAST. "" when none does;
// unset when the list cannot be read.
std::optional<std::string> terminal_driver(dev_t device) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return std::nullopt;
  std::string line;
  while (std::getline(drivers, line)) {
    std::istringstream fields(line);
    std::string name, prefix, minors;
    unsigned major_number = 0;
    if (!(fields >> name >> prefix >> major_number >> minors)) continue;
    unsigned first = 0, last = 0;
    if (std::sscanf(minors.c_str(), "%u-%u", &first, &last) == 1) last = first;
    const unsigned minor_number = minor(device);
    if (major_number == major(device) && minor_number >= first && minor_number <= last) {
      return name;
    }
  }
  return std::string();
}

// The kernel's name for the driver of character major number `major_number` (/proc/devices),
// or "".
std::string character_driver(unsigned major_number) {
  std::ifstream devices("/proc/devices");
  std::string line;
  bool characters = false;
  while (std::getline(devices, line)) {
    if (line.starts_with("Character devices:")) {
      characters = true;
    } else if (line.empty() || line.back() == ':') {
      characters = false;
    } else if (unsigned number = 0; characters) {
      char name[64];
      if (std::sscanf(line.c_str(), "%u %63s", &number, name) == 2 && number == major_number) {
        return name;
      }
    }
  }
  return "";
}

bool is_device(mode_t m) { return S_ISCHR(m); }
bool is_socket(mode_t m) { return S_ISSOCK(m); }

void probe_device(const std::string& path, LineProbe& probe) {
  struct stat st;
  if (!probe_file(path, is_device, "character device", R_OK | W_OK, "read and write it", probe,
                  st)) {
    return;
  }
  probe.terminal_driver = terminal_driver(st.st_rdev);
  if (probe.terminal_driver && probe.terminal_driver->empty()) {
    const std::string driver = character_driver(major(st.st_rdev));
    probe.usable = false;
    probe.found = path + " is not a terminal (character device " +
                  std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) +
                  (driver.empty() ? "" : ", the kernel's " + driver + " driver") + ")";
    return;
  }
  if (probe.usable) probe.found += ", readable and writable by this user";
}

// A lending front end's socket: it is connected to only when the line is opened, since the
// front end answers every connection.
void probe_local_socket(const std::string& path, LineProbe& probe) {
  struct stat st;
  if (probe_file(path, is_socket, "local socket", W_OK, "connect to it", probe, st) &&
      probe.usable) {
    probe.found += ", open to this user";
  }
}

void probe_network(const std::string& name, LineProbe& probe) {
  std::string error;
  AddressList addresses = resolve_host_port(line_address(name), error);
  if (!addresses) {
    probe.found = error;
    return;
  }
  char host[NI_MAXHOST], port[NI_MAXSERV];
  const addrinfo* first = addresses.get();
  if (getnameinfo(first->ai_addr, first->ai_addrlen, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    probe.found = "resolves";
  } else {
    probe.found = std::string("resolves to ") + host + " port " + port;
  }
  probe.usable = true;
}

}  // namespace

LineProbe probe_serial_line(const std::string& name) {
  LineProbe probe;
  probe.kind = line_kind(name);
  switch (probe.kind) {
    case LineKind::kNone: probe.found = "no line"; break;
    case LineKind::kDevice: probe_device(name, probe); break;
    case LineKind::kRfc2217:
      if (std::string_view path = line_socket_path(name); !path.empty()) {
        probe_local_socket(std::string(path), probe);
        break;
      }
      probe_network(name, probe);
      break;
    case LineKind::kIp232: probe_network(name, probe); break;
    case LineKind::kUnknown: probe.found = "unknown kind of line \"" + name + "\""; break;
  }
  return probe;
}

LineTrial try_serial_line(const std::string& name) {
  LineTrial trial;
  std::string error;
  if (line_kind(name) == LineKind::kDevice) {
    // O_NONBLOCK: a device whose CLOCAL is off would wait for the modem's carrier to open.
    const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      trial.said = "cannot open " + name + ": " + std::strerror(errno);
      return trial;
    }
    termios settings{};
    trial.works = tcgetattr(fd, &settings) == 0;
    trial.said = trial.works ? "opened: a terminal"
                             : "opened, but it takes no terminal settings (" +
                                   std::string(std::strerror(errno)) + ")";
    close(fd);
    return trial;
  }
  RealClock clock;
  EventLoop loop{clock};
  std::unique_ptr<SocketStream> connection;
  if (std::string_view path = line_socket_path(name); !path.empty()) {
    connection = SocketStream::connect_local(loop, std::string(path), error);
  } else if (line_kind(name) == LineKind::kRfc2217 || line_kind(name) == LineKind::kIp232) {
    connection = SocketStream::connect(loop, line_address(name), error);
  } else {
    error = name.empty() ? "no line" : "unknown kind of line \"" + name + "\"";
  }
  trial.works = connection != nullptr;
  trial.said = trial.works ? "connected to " + std::string(line_socket_path(name).empty()
                                                               ? line_address(name)
                                                               : line_socket_path(name))
                           : error;
  return trial;
}

}  // namespace tarvance
