#pragma once
// The in-process harness for scenario tests: a virtual PC on simulated time with a scratch
// directory as its current directory, a scripted local keyboard, and a whole visit run to its
// exit code with the elapsed virtual time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/settings.h"
#include "platform/clock.h"
#include "platform/pc.h"

namespace tarvance {
struct Visit;
}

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

struct SimPcOptions {
  LocalTime start{1992, 3, 7, 14, 0, 0, 0};
  std::vector<std::string> args;
  std::vector<std::string> environment;
  bool catch_signals = false;
};

/// A virtual PC on a SimClock, whose DOS current directory is a fresh TempDir.
class SimPc {
 public:
  explicit SimPc(SimPcOptions options = {});

  SimClock clock;
  TempDir dir;
  std::unique_ptr<Pc> pc;

  /// Virtual milliseconds since the PC was built.
  int64_t now_ms() const { return clock.now_us() / 1000; }
  /// Presses a local key `at_ms` virtual milliseconds from now.
  void press_at(int64_t at_ms, uint8_t character, uint8_t scan_code = 0);
  /// Types each character of `keys` locally, one every `gap_ms`, starting `at_ms` from now.
  void type_at(int64_t at_ms, std::string_view keys, int64_t gap_ms = 100);

  /// Row `row` (from 1) of the local screen as UTF-8 glyphs.
  std::string row(int row) const;
  /// Every row, each ended by a newline.
  std::string screen() const;
  uint8_t character(int row, int column) const;
  uint8_t attribute(int row, int column) const;
};

struct VisitResult {
  int exit_code;
  int64_t elapsed_ms;
};

/// Runs a whole visit on `sim` and returns its exit code and the virtual time it took.
VisitResult run_visit(SimPc& sim, const Settings& settings);

/// Runs `body` as a program on a fresh Visit (with the exit handler installed first, as
/// start-up installs it), and returns its exit code and virtual time.
VisitResult run_in_visit(SimPc& sim, const Settings& settings,
                         const std::function<void(Visit&)>& body);

}  // namespace tarvance::testing
