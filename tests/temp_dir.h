#pragma once
// A scratch directory for tests that touch the host's files.

#include <map>
#include <string>
#include <string_view>

namespace tarvance::testing {

/// A directory that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes `content` byte for byte to `name` inside the directory.
  void write(const std::string& name, std::string_view content) const;
  /// The file's bytes; empty when it does not exist.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

/// Every file and directory under `top` (its path), each with its modification time and, for a
/// file, its bytes: what a program that must change nothing there can be compared by.
std::map<std::string, std::string> tree_snapshot(const std::string& top);

}  // namespace tarvance::testing
