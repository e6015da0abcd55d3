#pragma once
// The program's own options beside the door's KEY=VALUE command line: --help, --version and
// --check, and what the program says to an argument that looks like an option and is none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvance {

inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";

/// The one-line hint for the first of the door's arguments that starts with "-": what it may
/// have meant ("did you mean --check?"), that --check comes first, or what the door's own
/// options look like. None when every argument is the door's own kind. Asked after --help and
/// --version have been answered, and never of a --check's arguments.
std::optional<std::string> unknown_option_hint(const std::vector<std::string_view>& args);

/// The built-in switches as --version names them: one line each, its CMake option with its
/// value and what that value does.
std::string built_in_switch_lines(bool logging, bool skip_duplicate_check, bool dry_run,
                                  bool hang_up_after_upgrade);

}  // namespace tarvance
