// Implementation details: each line goes out in one write(2), so that a reader polling the
// file never sees half a text.

#include "tools/modemsim/phone_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarvance::modemsim {

PhoneFile::~PhoneFile() {
  if (fd_ >= 0) close(fd_);
}

bool PhoneFile::open(const std::string& path, std::string& error) {
  fd_ =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string PhoneFile::line_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;  // UTF-8 as it is
    }
  }
  return out;
}

void PhoneFile::received(const PhoneText& t) {
  if (fd_ < 0) return;
  std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::string line = std::string(when) + " " + line_text(t.number) + " " + line_text(t.text) + "\n";
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses the line, not the simulator
    done += static_cast<size_t>(n);
  }
}

}  // namespace tarvance::modemsim
