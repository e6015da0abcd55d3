// Implementation details: an unknown option is matched against the program's three options by
// the edit distance of their names (dashes left out), so a letter missing, doubled or swapped
// still finds the option meant; a name of one letter (-h, -v) is taken as the short form of
// the option it begins.

#include "control/program_options.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "control/installation_check.h"

namespace tarvance {

namespace {

// Letters inserted, deleted or replaced to turn `a` into `b`, a swap of two neighbours
// counting as one.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string_view without_dashes(std::string_view arg) {
  while (arg.starts_with('-')) arg.remove_prefix(1);
  return arg;
}

// The option `arg` was most likely meant to be; empty when none is close.
std::string_view meant(std::string_view arg) {
  const std::array<std::string_view, 3> options = {kHelpOption, kVersionOption, kCheckOption};
  std::string name(without_dashes(arg));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.empty()) return {};
  std::string_view best;
  size_t best_distance = 3;  // two letters wrong at most
  for (std::string_view option : options) {
    std::string_view option_name = without_dashes(option);
    if (name.size() == 1 && option_name.starts_with(name)) return option;
    size_t distance = edit_distance(name, option_name);
    if (distance < best_distance) {
      best = option;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> unknown_option_hint(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args) {
    if (!arg.starts_with('-')) continue;
    if (arg == kCheckOption) {
      return std::string(kCheckOption) + " comes first: tarvance " + std::string(kCheckOption) +
             " [--json] [PHONE ...] [SL=n ...]";
    }
    std::string hint = "unknown option " + std::string(arg) + ": ";
    if (std::string_view option = meant(arg); !option.empty()) {
      return hint + "did you mean " + std::string(option) + "?";
    }
    return hint + "the door's own options are KEY=VALUE, such as SL=20 VT=90";
  }
  return std::nullopt;
}

std::string built_in_switch_lines(bool logging, bool skip_duplicate_check, bool dry_run,
                                  bool hang_up_after_upgrade) {
  struct Switch {
    const char* option;
    bool on;
    const char* when_on;
    const char* when_off;
  };
  const Switch switches[] = {
      {"TARVANCE_LOGGING", logging, "the activity log Tarvance.Log is kept",
       "no activity log is kept"},
      {"TARVANCE_SKIP_DUPLICATE_CHECK", skip_duplicate_check,
       "numbers already in RNUser.LST are not refused",
       "numbers already in RNUser.LST are refused"},
      {"TARVANCE_DRY_RUN", dry_run, "nothing goes to the modem; a full upgrade writes no files",
       "the modem is used and upgrades are written"},
      {"TARVANCE_HANG_UP_AFTER_UPGRADE", hang_up_after_upgrade,
       "the line is dropped after a successful upgrade",
       "a verified local caller goes back to the BBS on the line"},
  };
  std::string out;
  for (const Switch& s : switches) {
    std::string setting = std::string(s.option) + (s.on ? "=ON" : "=OFF");
    setting.resize(std::max<size_t>(setting.size() + 2, 36), ' ');
    out += "  " + setting + (s.on ? s.when_on : s.when_off) + "\n";
  }
  return out;
}

}  // namespace tarvance
