// Implementation details: MODUSER.DAT is read as Synchronet reads it, one fgets() of at most 80
// characters a line, each taken the way its field takes it: numbers by atol() (a leading
// number, 0 when there is none), the level only when its line starts with a digit and the value
// is below 90, flags as letters added (or, with a "-" in the line, removed), the expiry only
// when its line starts with a hexadecimal digit.
//
// The program is started with posix_spawn: its file actions put /dev/null on descriptors 0 and
// 1 and the log's pipe on 2, keep the passthru socket open at its own number and close every
// other descriptor, as Synchronet's fork does before it runs the shell. Its end is watched
// through a pidfd in the event loop, and its log is read as it comes, so nothing waits blind.

#include "synchronet_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>

#include "host/event_loop.h"
#include "passthru_relay.h"

extern char** environ;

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

std::tm local_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

/// The program's standard error and its exit, watched in the event loop.
class RunningProgram {
 public:
  RunningProgram(EventLoop& loop, pid_t pid, int pidfd, int log_fd)
      : loop_(loop), pid_(pid), pidfd_(pidfd), log_fd_(log_fd) {
    pid_watch_ = loop_.watch_fd(pidfd_, POLLIN, [this](short) { reap(); });
    log_watch_ = loop_.watch_fd(log_fd_, POLLIN, [this](short) { read_log(); });
  }
  ~RunningProgram() {
    if (!exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    loop_.unwatch_fd(pid_watch_);
    loop_.unwatch_fd(log_watch_);
    close(pidfd_);
    close(log_fd_);
  }

  /// Runs the loop until the program has ended and its log is read to its end.
  bool wait(int64_t deadline_us) {
    return loop_.wait_for([this] { return exit_code_.has_value() && log_closed_; }, deadline_us);
  }
  int exit_code() const { return exit_code_.value_or(-1); }
  /// The log a line each; a last line without its line end counts too.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log_.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(log_.substr(start, end - start));
    }
    if (start < log_.size()) lines.push_back(log_.substr(start));
    return lines;
  }

 private:
  void reap() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return;
    loop_.set_fd_events(pid_watch_, 0);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void read_log() {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(log_fd_, buffer, sizeof buffer);
      if (n > 0) {
        log_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        log_closed_ = true;
        loop_.set_fd_events(log_watch_, 0);
      }
      return;
    }
  }

  EventLoop& loop_;
  pid_t pid_;
  int pidfd_, log_fd_;
  int pid_watch_ = 0, log_watch_ = 0;
  std::optional<int> exit_code_;
  bool log_closed_ = false;
  std::string log_;
};

/// Starts /bin/sh -c `command` as Synchronet starts a Socket-I/O program; null with the reason
/// in `error`.
std::unique_ptr<RunningProgram> spawn_program(EventLoop& loop, const std::string& command,
                                              const std::string& directory,
                                              const std::vector<std::string>& environment,
                                              int socket, std::string& error) {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    variables[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : environment) variables[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> entries;
  for (const auto& [name, entry] : variables) entries.push_back(entry);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c", text = command;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};

  int log[2];
  if (pipe2(log, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log[1], 2);
  posix_spawn_file_actions_adddup2(&actions, socket, socket);  // the same number: kept open
  for (int fd = 3; fd < socket; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, socket + 1);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(log[1]);
  if (rc != 0) {
    close(log[0]);
    error = std::string("/bin/sh: ") + std::strerror(rc);
    return nullptr;
  }
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    error = std::string("pidfd_open: ") + std::strerror(errno);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(log[0]);
    return nullptr;
  }
  fcntl(log[0], F_SETFL, O_NONBLOCK);
  return std::make_unique<RunningProgram>(loop, pid, pidfd, log[0]);
}

}  // namespace

SynchronetNode::SynchronetNode(int node) : node_(node) {
  for (const std::string& dir : {node_dir(), temp_dir(), root_.path() + "/ctrl",
                                 root_.path() + "/data", root_.path() + "/exec", startup_dir()}) {
    std::filesystem::create_directories(dir);
  }
}

std::string SynchronetNode::node_dir() const {
  return root_.path() + "/node" + std::to_string(node_) + "/";
}

std::string SynchronetNode::drop_dir(DropPlace place) const {
  switch (place) {
    case DropPlace::kNodeDirectory: return node_dir();
    case DropPlace::kStartUpDirectory: return startup_dir();
    case DropPlace::kTempDirectory: return temp_dir();
  }
  return node_dir();
}

std::string SynchronetNode::drop_file(const SynchronetProgram& program) const {
  return drop_dir(program.drop_place) +
         (program.lowercase_filename ? "sfdoors.dat" : "SFDOORS.DAT");
}

std::string SynchronetNode::expand(const std::string& command, int socket) const {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(command[++i])));
    switch (letter) {
      case '%': out += '%'; break;
      // No case for the SpitFire drop file: %f names the file of no type, in the node directory.
      case 'F': out += node_dir() + "XTRN.DAT"; break;
      case 'N': out += node_dir(); break;
      case 'G': out += temp_dir(); break;
      case 'J': out += root_.path() + "/data/"; break;
      case 'K': out += root_.path() + "/ctrl/"; break;
      case '!': out += root_.path() + "/exec/"; break;
      case '#': out += std::to_string(node_); break;
      case 'H': out += std::to_string(socket); break;
      case 'P': out += "raw"; break;  // the client protocol while the passthru relay runs
      case 'I': out += "127.0.0.1"; break;
      default: ADD_FAILURE() << "the stand-in does not know %" << command[i] << " in " << command;
    }
  }
  return out;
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
      user.ansi ? "TRUE" : "FALSE",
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
      std::to_string(node_),
      // Since 3.21c: downloads a day (unlimited), downloads today, credits, bytes today.
      "4294967295",
      "0",
      "10490880",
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

void SynchronetNode::prepare_program(const SynchronetUser& user, const SynchronetProgram& program,
                                     int logon_s, int now_s) const {
  std::error_code ignored;  // remove() as Synchronet calls it: a file, or an empty directory
  std::filesystem::remove(drop_dir(program.drop_place) + "MODUSER.DAT", ignored);
  std::ofstream(drop_file(program), std::ios::binary | std::ios::trunc) << drop_file_text(
      user, program.native ? DropLineEnds::kLf : DropLineEnds::kCrLf, logon_s, now_s);
}

std::vector<std::string> SynchronetNode::environment(const SynchronetUser& user) const {
  const std::tm now = local_now();
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[8], month[8];
  std::snprintf(day, sizeof day, " %02d", now.tm_mday);  // with its leading blank
  std::snprintf(month, sizeof month, "%02d", now.tm_mon + 1);
  return {
      "SBBSNODE=" + node_dir(),
      "SBBSNNUM=" + std::to_string(node_),
      "SBBSCTRL=" + root_.path() + "/ctrl/",
      "SBBSDATA=" + root_.path() + "/data/",
      "SBBSEXEC=" + root_.path() + "/exec/",
      "DSZLOG=" + node_dir() + "PROTOCOL.LOG",
      std::string("DAY=") + day,
      std::string("WEEKDAY=") + kWeekdays[now.tm_wday],
      std::string("MONTHNAME=") + kMonths[now.tm_mon],
      std::string("MONTH=") + month,
      "YEAR=" + std::to_string(now.tm_year + 1900),
      std::string("TERM=") + (user.ansi ? "ansi-bbs" : "dumb"),
  };
}

bool SynchronetNode::finish_program(SynchronetUser& user, const SynchronetProgram& program) const {
  const std::string path = drop_dir(program.drop_place) + "MODUSER.DAT";
  // Synchronet's fopen() takes a regular file only.
  if (!std::filesystem::is_regular_file(path)) return false;
  std::vector<std::string> lines = fgets_lines(read_file(path));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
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

ProgramRun SynchronetNode::run_program(EventLoop& loop, const SynchronetProgram& program,
                                       SynchronetUser& user, int logon_s, int64_t deadline_us,
                                       const std::vector<std::string>& sbbs_environment,
                                       std::function<void(std::string_view)> to_caller,
                                       std::function<void(PassthruRelay&)> on_relay) const {
  ProgramRun run;
  std::string error;
  std::unique_ptr<PassthruRelay> relay = PassthruRelay::open(loop, std::move(to_caller), error);
  if (!relay) {
    ADD_FAILURE() << error;
    return run;
  }
  if (on_relay) on_relay(*relay);
  run.command_run = expand(program.command.substr(0, kCommandLimit), relay->door_socket());
  const std::tm now = local_now();
  prepare_program(user, program, logon_s, now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec);
  run.drop_file_before = read_file(drop_file(program));
  std::vector<std::string> variables = sbbs_environment;
  for (const std::string& entry : environment(user)) variables.push_back(entry);
  std::unique_ptr<RunningProgram> running =
      spawn_program(loop, run.command_run, startup_dir(), variables, relay->door_socket(), error);
  if (!running) {
    ADD_FAILURE() << error;
    return run;
  }
  running->wait(deadline_us);
  run.exit_code = running->exit_code();
  run.log = running->log_lines();
  running.reset();
  loop.run_once(loop.now_us());  // what the program wrote last, already in the relay's socket
  run.from_door = relay->from_door();
  run.drop_file_after = read_file(drop_file(program));
  run.user_data = read_file(drop_dir(program.drop_place) + "MODUSER.DAT");
  run.took_user_data = finish_program(user, program);
  return run;
}

std::string SynchronetNode::read_file(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SynchronetNode::write_startup_file(const std::string& name, std::string_view content) const {
  std::ofstream(startup_dir() + name, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace tarvance::testing
