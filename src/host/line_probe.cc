// Implementation details: a device, or a lending front end's local socket, is judged by stat()
// and faccessat() with the effective user's rights, which is how open() and connect() would
// judge it; the owner, group and mode go with the
// answer, since a device the door may not open is nearly always one whose group the door's
// user is not in. A network line's name is resolved as a connection would resolve it, and the
// first address is given in numbers.

#include "host/line_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
// would judge it.
void probe_file(const std::string& path, bool (*is_kind)(mode_t), const char* kind, int rights,
                const char* refused, LineProbe& probe) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    probe.found = path + ": " + std::strerror(errno);
    return;
  }
  if (!is_kind(st.st_mode)) {
    probe.found = path + " is not a " + kind;
    return;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  probe.found = std::string(kind) + ", owner " + user_name(st.st_uid) + ", group " +
                group_name(st.st_gid) + ", mode " + mode;
  if (faccessat(AT_FDCWD, path.c_str(), rights, AT_EACCESS) != 0) {
    probe.found +=
        std::string(": this user may not ") + refused + " (" + std::strerror(errno) + ")";
    return;
  }
  probe.usable = true;
}

bool is_device(mode_t m) { return S_ISCHR(m); }
bool is_socket(mode_t m) { return S_ISSOCK(m); }

void probe_device(const std::string& path, LineProbe& probe) {
  probe_file(path, is_device, "character device", R_OK | W_OK, "read and write it", probe);
  if (probe.usable) probe.found += ", readable and writable by this user";
}

// A lending front end's socket: it is connected to only when the line is opened, since the
// front end answers every connection.
void probe_local_socket(const std::string& path, LineProbe& probe) {
  probe_file(path, is_socket, "local socket", W_OK, "connect to it", probe);
  if (probe.usable) probe.found += ", open to this user";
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

}  // namespace tarvance
