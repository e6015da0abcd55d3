// The door's parameters and RNFiles: the input is split at NUL bytes (which neither a
// parameter nor an environment value can hold); the first piece is RNFiles, when not empty,
// and the others are the parameters. Start-up either ends the program with exit code 0 or
// leaves settings the rest of the visit can rely on.

#include <string>
#include <vector>

#include "control/start_up.h"
#include "fuzz_pc.h"
#include "fuzz_target.h"

namespace tarvance::fuzzing {
namespace {

void command_line_one(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t nul = input.find('\0', start);
    pieces.emplace_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::vector<std::string> environment;
  if (!pieces[0].empty()) environment.push_back("RNFiles=" + pieces[0]);
  std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  FuzzPc& f = fuzz_pc();
  f.boot(args, environment);
  Settings before;
  Outcome o = f.run(before, [&](Visit& v) {
    find_data_dir(v);
    const Text& dir = v.data_dir;
    FUZZ_CHECK(dir.length() <= 60);
    FUZZ_CHECK(dir.empty() || dir.at(dir.length()) == '\\' || dir.length() == 60);
    read_command_line(v);
    const Settings& s = v.settings;
    // Limited access is on only with its minutes.
    FUZZ_CHECK(!(s.limited_level > 0 && s.limited_minutes == 0));
    // The built-in switches are never changed by a parameter.
    FUZZ_CHECK(s.logging_enabled == before.logging_enabled &&
               s.skip_duplicate_check == before.skip_duplicate_check &&
               s.dry_run == before.dry_run &&
               s.hang_up_after_upgrade == before.hang_up_after_upgrade);
    if (args.empty()) {
      FUZZ_CHECK(s.grant_level == before.grant_level && s.grant_minutes == before.grant_minutes &&
                 s.limited_level == before.limited_level &&
                 s.allow_long_distance == before.allow_long_distance);
    }
  });
  // Every ending the start-up chooses has exit code 0.
  FUZZ_CHECK(o.returned || (o.ended && !o.run_time_error && o.exit_code == 0));
}

}  // namespace
}  // namespace tarvance::fuzzing

TARVANCE_FUZZ_TARGET(command_line, tarvance::fuzzing::command_line_one)
