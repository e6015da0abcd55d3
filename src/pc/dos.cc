#include "pc/dos.h"

#include <algorithm>
#include <cctype>

namespace tarvance {

void end_program(int code) { throw ProgramExit{code}; }
void run_time_error(int code, const Text& file) { throw RunTimeError{code, file}; }

Text run_time_error_text(int code) {
  const char* what = "Run-time failure";
  switch (code) {
    case 2: what = "File not found"; break;
    case 3: what = "Path not found"; break;
    case 4: what = "Too many open files"; break;
    case 5: what = "File access denied"; break;
    case 6: what = "Invalid file handle"; break;
    case 12: what = "Invalid file access code"; break;
    case 15: what = "Invalid drive number"; break;
    case 32: what = "File in use by another program"; break;
    case 100: what = "Disk read error"; break;
    case 101: what = "Disk write error"; break;
    case 102: what = "File not assigned"; break;
    case 103: what = "File not open"; break;
    case 104: what = "File not open for input"; break;
    case 105: what = "File not open for output"; break;
    case 106: what = "Invalid numeric format"; break;
    default: break;
  }
  return Text("Runtime error ") + Text(std::to_string(code)) + ": " + what + ".";
}

Dos::Dos(Clock& clock, const std::vector<std::string>& args,
         const std::vector<std::string>& environment)
    : clock_(clock) {
  for (const std::string& arg : args) {
    // "SL=20 VT=45" gives begin 0, end 5, then begin 6, end 11. The last word has no blank after
    // it, so min turns npos into the size, where the next search finds nothing. An argument of
    // blanks alone adds no parameter.
    for (size_t end = 0, begin; (begin = arg.find_first_not_of(" \t", end)) != std::string::npos;) {
      end = std::min(arg.find_first_of(" \t", begin), arg.size());
      args_.push_back(arg.substr(begin, end - begin));
    }
  }
  for (const std::string& entry : environment) {
    // Splits at the first "=", so a value may itself contain "=".
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = entry.substr(0, eq);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // An entry already spelled in upper case wins over another spelling of the same name.
    bool exact = entry.compare(0, eq, name) == 0;
    auto it = std::find_if(environment_.begin(), environment_.end(),
                           [&](const auto& e) { return e.first == name; });
    // Of two spellings that are both not in upper case, the first one stays.
    if (it == environment_.end()) {
      environment_.emplace_back(name, entry.substr(eq + 1));
    } else if (exact) {
      it->second = entry.substr(eq + 1);
    }
  }
}

Text Dos::param(int n) const {
  if (n < 1 || n > param_count()) return Text();
  return Text(args_[n - 1]);
}

std::optional<Text> Dos::get_env(const std::string& upper_name) const {
  for (const auto& [name, value] : environment_) {
    // Compared as given, so the caller must pass upper case. "NAME=" yields an empty text, and
    // only a missing name yields nullopt.
    if (name == upper_name) return Text(value);
  }
  return std::nullopt;
}

DosTime Dos::get_time() const {
  LocalTime t = clock_.local_time();
  // Microseconds are cut, not rounded: 999999 gives 99, never 100.
  return DosTime{t.hour, t.minute, t.second, t.microsecond / 10000};
}

DosDate Dos::get_date() const {
  LocalTime t = clock_.local_time();
  return DosDate{t.year, t.month, t.day};
}

}  // namespace tarvance
