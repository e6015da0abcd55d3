// Implementation details: the socket is bound with mode 0600 (SocketListener::listen_local) and
// only then given to the group and opened to it, so that nobody outside the group can connect
// in between. A file at the path is a stale socket when a connection to it is refused.

#include "tools/frontend/lending_socket.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/socket_stream.h"

namespace tarvance::frontend {

namespace {

std::string group_name(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

std::string failed(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool prepare_directory(const std::string& dir, gid_t group, std::string& error) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0700) != 0 || stat(dir.c_str(), &st) != 0) {
      error = failed("cannot make the directory", dir);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    error = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) return true;  // the administrator's: left as it is
  if (chown(dir.c_str(), static_cast<uid_t>(-1), group) != 0) {
    error = failed("cannot give group " + group_name(group) + " the directory", dir) +
            " (the front end must be in the BBS's group)";
    return false;
  }
  if (chmod(dir.c_str(), 0750) != 0) {
    error = failed("cannot set the mode of", dir);
    return false;
  }
  return true;
}

// Clears the way for a new socket at `path`.
bool clear_old_socket(EventLoop& loop, const std::string& path, std::string& error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    error = path + " is there and is not a socket";
    return false;
  }
  std::string why;
  if (SocketStream::connect_local(loop, path, why)) {
    error = "another front end answers at " + path;
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    error = failed("cannot remove the old socket", path);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<SocketListener> open_lending_socket(EventLoop& loop, const std::string& path,
                                                    gid_t group, std::string& error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  if (slash == std::string::npos || !prepare_directory(dir, group, error) ||
      !clear_old_socket(loop, path, error)) {
    if (slash == std::string::npos) error = path + " is not an absolute path";
    return nullptr;
  }
  std::unique_ptr<SocketListener> listener = SocketListener::listen_local(loop, path, error);
  if (!listener) return nullptr;
  if (chown(path.c_str(), static_cast<uid_t>(-1), group) != 0) {
    error = failed("cannot give group " + group_name(group) + " the socket", path) +
            " (the front end must be in the BBS's group)";
  } else if (chmod(path.c_str(), 0660) != 0) {
    error = failed("cannot set the mode of", path);
  } else {
    return listener;
  }
  listener.reset();
  unlink(path.c_str());
  return nullptr;
}

void remove_lending_socket(const std::string& path) { unlink(path.c_str()); }

}  // namespace tarvance::frontend
