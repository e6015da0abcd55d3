// Implementation details: MODUSER.DAT is read as Synchronet reads it, one fgets() of at most 80
// characters a line, each taken the way its field takes it: numbers by atol() (a leading
// number, 0 when there is none), the level only when its line starts with a digit and the value
// is below 90, flags as letters added (or, with a "-" in the line, removed), the expiry only
// when its line starts with a hexadecimal digit.

#include "synchronet_node.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvance::testing {

namespace {

constexpr int kSysopLevel = 90;
constexpr size_t kMaxLine = 80;
constexpr int kDteRate = 38400;
constexpr int kMinutesPerCall = 60;

/// The file's lines as fgets() with room for 80 characters hands them over, line ends kept.
std::vector<std::string> fgets_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    while (pos < text.size() && line.size() < kMaxLine) {
      line += text[pos++];
      if (line.back() == '\n') break;
    }
    lines.push_back(line);
  }
  return lines;
}

/// The line without its trailing blanks and line end, as Synchronet's truncsp() leaves it.
std::string truncsp(std::string line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

void apply_flags(std::string& set, const std::string& line) {
  std::string letters = truncsp(line);
  if (letters.empty()) return;
  bool remove = letters.find('-') != std::string::npos;
  for (char c : letters) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c < 'A' || c > 'Z') continue;
    size_t at = set.find(c);
    if (remove && at != std::string::npos) set.erase(at, 1);
    if (!remove && at == std::string::npos) set += c;
  }
}

}  // namespace

SynchronetNode::SynchronetNode() {
  for (const char* dir : {"node1", "ctrl", "data", "exec"}) {
    std::filesystem::create_directory(root_.path() + "/" + dir);
  }
}

std::string SynchronetNode::drop_file_text(const SynchronetUser& user, DropLineEnds ends,
                                           int logon_s, int now_s) const {
  const std::string first_name = user.name.substr(0, user.name.find(' '));
  const int minutes_left = kMinutesPerCall - (now_s - logon_s) / 60;
  const std::vector<std::string> lines = {
      std::to_string(user.number),
      user.name,
      user.password,
      first_name,
      std::to_string(kDteRate),
      "1",  // every node's port is COM1
      std::to_string(minutes_left),
      std::to_string(now_s),
      node_dir(),
      "TRUE",  // ANSI
      std::to_string(user.level),
      "0",  // uploads
      "0",  // downloads
      std::to_string(kMinutesPerCall),
      std::to_string(logon_s),
      "0",  // extra seconds
      "FALSE",
      "FALSE",
      "FALSE",
      std::to_string(kDteRate),
      "FALSE",
      "0",
      "0",
      "1",  // the node number
      "15",
      "0",
      "100000",
      "0",
      "0",  // KB uploaded
      "0",  // KB downloaded
      user.phone,
      user.location,
  };
  const std::string end = ends == DropLineEnds::kCrLf ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

void SynchronetNode::prepare_program(const SynchronetUser& user, DropLineEnds ends, int logon_s,
                                     int now_s) const {
  std::error_code ignored;  // remove() as Synchronet calls it: a file, or an empty directory
  std::filesystem::remove(node_dir() + "MODUSER.DAT", ignored);
  root_.write("node1/SFDOORS.DAT", drop_file_text(user, ends, logon_s, now_s));
}

std::vector<std::string> SynchronetNode::environment() const {
  return {
      "SBBSNODE=" + node_dir(),
      "SBBSNNUM=1",
      "SBBSCTRL=" + root_.path() + "/ctrl/",
      "SBBSDATA=" + root_.path() + "/data/",
      "SBBSEXEC=" + root_.path() + "/exec/",
      "DAY=07",
      "MONTH=03",
      "YEAR=1992",
      "TERM=ansi-bbs",
      "TARVANCE_HOST=synchronet",
      "TARVANCE_DOOR_FILE=" + drop_file(),
  };
}

bool SynchronetNode::finish_program(SynchronetUser& user) const {
  // Synchronet's fopen() takes a regular file only.
  if (!std::filesystem::is_regular_file(node_dir() + "MODUSER.DAT")) return false;
  std::vector<std::string> lines = fgets_lines(read("MODUSER.DAT"));
  std::error_code ignored;
  std::filesystem::remove(node_dir() + "MODUSER.DAT", ignored);
  lines.resize(17);  // a missing line changes nothing
  user.credits += std::atol(lines[0].c_str());
  if (!lines[1].empty() && std::isdigit(static_cast<unsigned char>(lines[1][0]))) {
    int level = std::atoi(lines[1].c_str());
    if (level < kSysopLevel) user.level = level;
  }
  // Line 3 is no longer read.
  for (int n = 4; n <= 7; ++n) apply_flags(user.flag_sets[n - 4], lines[n - 1]);
  if (!lines[7].empty() && std::isxdigit(static_cast<unsigned char>(lines[7][0]))) {
    user.expires = static_cast<uint32_t>(std::strtoul(lines[7].c_str(), nullptr, 16));
  }
  user.minute_bank += std::atol(lines[8].c_str());
  for (int n = 10; n <= 17; ++n) apply_flags(user.flag_sets[n - 6], lines[n - 1]);
  return true;
}

}  // namespace tarvance::testing
