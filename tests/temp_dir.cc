/*
 * Creates a uniquely named scratch directory, whose stored path the file methods build on and the
 * destructor removes, and takes snapshots of directory trees as maps that can be compared before
 * and after a run.
 */
#include "temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvance::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvance-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs the string's own writable buffer, and pattern
  // holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With the error code overload, a failed removal is not thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, std::string_view content) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

std::map<std::string, std::string> tree_snapshot(const std::string& top) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
    struct stat st;
    // lstat gives a symbolic link's own time, not its target's.
    lstat(e.path().c_str(), &st);
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    if (e.is_regular_file()) bytes << in.rdbuf();
    out[e.path().string()] = std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec) + " " + bytes.str();
  }
  return out;
}

}  // namespace tarvance::testing
