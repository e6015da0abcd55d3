// Implementation details: each mapping is read in pieces of 1 MiB that overlap by the secret's
// length less one, so a copy that straddles two pieces is found once. A piece the kernel cannot
// read (a page not backed, a guard page) is read again page by page, and pages that still fail
// are left out.

#include "memory_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvance::testing {

namespace {

constexpr size_t kPiece = 1 << 20;
constexpr size_t kPage = 4096;
constexpr size_t kContext = 24;

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// Reads [at, at + n) into `out`, leaving zeros where a page cannot be read.
void read_range(int mem, uint64_t at, size_t n, std::string& out) {
  out.assign(n, '\0');
  if (pread(mem, out.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n)) return;
  for (size_t page = 0; page < n; page += kPage) {
    size_t len = std::min(kPage, n - page);
    if (pread(mem, out.data() + page, len, static_cast<off_t>(at + page)) !=
        static_cast<ssize_t>(len)) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(page),
                out.begin() + static_cast<std::ptrdiff_t>(page + len), '\0');
    }
  }
}

}  // namespace

bool find_secret_in_memory(pid_t pid, std::string_view secret, std::vector<SecretFound>& found,
                           std::string& error, uint64_t largest_mapping) {
  found.clear();
  if (secret.empty()) {
    error = "no secret to look for";
    return false;
  }
  std::string wanted;
  for (char c : secret) wanted += folded(c);
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) {
    error = "cannot read the memory of process " + std::to_string(pid);
    if (mem >= 0) close(mem);
    return false;
  }
  size_t mappings_read = 0;
  std::string line, piece;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (end - start > largest_mapping) continue;
    ++mappings_read;
    for (uint64_t at = start; at < end;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, end - at));
      read_range(mem, at, n, piece);
      std::string folded_piece = piece;
      for (char& c : folded_piece) c = folded(c);
      for (size_t i = folded_piece.find(wanted); i != std::string::npos;
           i = folded_piece.find(wanted, i + 1)) {
        size_t from = i >= kContext ? i - kContext : 0;
        found.push_back({line, at + i,
                         shown(std::string_view(piece).substr(
                             from, std::min(piece.size() - from, wanted.size() + 2 * kContext)))});
      }
      if (at + n >= end) break;
      at += n - (wanted.size() - 1);
    }
  }
  close(mem);
  if (mappings_read == 0) {
    error = "process " + std::to_string(pid) + " has no writable mapping to read";
    return false;
  }
  return true;
}

}  // namespace tarvance::testing
