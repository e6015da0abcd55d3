// Implementation details: the scratch directory is made once per process and emptied for each
// input. Building a PC costs more than most inputs take (its megabyte of memory is fresh pages
// every time), so a PC is kept from one input to the next while its parameters and environment
// stay the same: the clock is put back to its start, so that every input runs at the same
// virtual moment, and the exit chain and every file handle are cleared. What else a PC keeps
// (video memory, the BIOS data area) the door sets up itself before it relies on it.

#include "fuzz_pc.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "control/termination.h"
#include "files/door_file.h"
#include "fuzz_target.h"

namespace tarvance::fuzzing {

std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

void check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
  std::abort();
}

FuzzPc::FuzzPc() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarvance-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
}

FuzzPc::~FuzzPc() {
  pc_.reset();
  std::error_code ec;
  std::filesystem::remove_all(directory_, ec);
}

int FuzzPc::close_open_files() {
  int closed = 0;
  for (int h = DosFiles::kFirstHandle; h < DosFiles::kMaxHandles; ++h) {
    uint16_t error;
    if (pc_->files.close(static_cast<uint16_t>(h), error)) ++closed;
  }
  return closed;
}

Pc& FuzzPc::boot(std::vector<std::string> args, std::vector<std::string> environment) {
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    std::filesystem::remove_all(entry.path());
  }
  if (pc_ && args == args_ && environment == environment_) {
    *clock_ = SimClock();
    pc_->dos.exit_proc = nullptr;
    close_open_files();
    return *pc_;
  }
  pc_.reset();
  args_ = args;
  environment_ = environment;
  clock_ = std::make_unique<SimClock>();
  PcConfig config;
  config.args = std::move(args);
  config.environment = std::move(environment);
  config.directory = directory_;
  config.catch_signals = false;
  pc_ = std::make_unique<Pc>(*clock_, std::move(config));
  return *pc_;
}

void FuzzPc::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(directory_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FuzzPc::read(const std::string& name) const {
  // The door matches names without regard to case, and so does this.
  std::string path = directory_ + "/" + name;
  for (const std::string& file : files()) {
    if (file.size() == name.size() &&
        std::equal(file.begin(), file.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      path = directory_ + "/" + file;
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> FuzzPc::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

Outcome FuzzPc::run(const Settings& settings, const std::function<void(Visit&)>& body) {
  Outcome out;
  Visit v(*pc_, settings);
  auto guarded = [&](const std::function<void()>& f) {
    try {
      f();
      return true;
    } catch (const ProgramExit& e) {
      out.ended = true;
      out.exit_code = e.code;
    } catch (const RunTimeError& e) {
      out.ended = true;
      out.run_time_error = true;
      out.exit_code = e.code;
    }
    return false;
  };
  out.returned = guarded([&] {
    install_exit_handler(v);
    body(v);
  });
  // Every step that returns has closed the files it opened (on DOS they would run out).
  if (out.returned) FUZZ_CHECK(close_open_files() == 0);
  while (pc_->dos.exit_proc) {
    std::function<void()> proc = std::move(pc_->dos.exit_proc);
    pc_->dos.exit_proc = nullptr;
    guarded(proc);
  }
  return out;
}

FuzzPc& fuzz_pc() {
  static FuzzPc pc;
  return pc;
}

std::string door_file_with_phone(std::string_view phone) {
  std::string out = "27\r\nJOHN SMITH\r\nSECRET\r\nJOHN\r\n19200\r\n1\r\n45\r\n50000\r\n"
                    "C:\\BBS\r\nTRUE\r\n5\r\n0\r\n0\r\n60\r\n50000\r\n0\r\nFALSE\r\nFALSE\r\n"
                    "FALSE\r\n19200\r\nTRUE\r\n1\r\n1\r\n1\r\n10\r\n0\r\n1000\r\n0\r\n0\r\n0\r\n";
  out += phone;
  out += "\r\nSan Francisco, CA\r\n60\r\n";
  return out;
}

std::vector<std::string> text_lines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(i));
      break;
    }
    lines.emplace_back(text.substr(i, end - i));
    i = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

Outcome run_list_check(std::string_view input, const std::string& list, const Settings& settings,
                       const std::function<void(Visit&)>& check) {
  std::string_view phone, rest;
  split_first_line(input, 40, phone, rest);
  FuzzPc& f = fuzz_pc();
  f.boot();
  f.write("SFDOORS.DAT", door_file_with_phone(phone));
  f.write(list, rest);
  return f.run(settings, [&](Visit& v) {
    read_door_file(v);
    check(v);
  });
}

void split_first_line(std::string_view input, size_t max, std::string_view& first,
                      std::string_view& rest) {
  size_t lf = input.find('\n');
  if (lf == std::string_view::npos || lf > max) {
    size_t cut = std::min(input.size(), max);
    first = input.substr(0, cut);
    rest = input.substr(cut);
    return;
  }
  first = input.substr(0, lf);
  rest = input.substr(lf + 1);
}

}  // namespace tarvance::fuzzing
