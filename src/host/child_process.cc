// Implementation details: posix_spawn with the standard descriptors set up by file actions;
// the child's exit is watched through a pidfd (readable once it has exited) and its output
// through a non-blocking pipe, both in the event loop. waitpid runs only once the pidfd says
// the child is gone, so nothing blocks.

#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "host/event_loop.h"

// Starts a program with its environment, arguments and descriptors prepared, then follows it from
// the event loop until it exits. spawn() does all that can fail and builds the object only once
// the child runs and has a pidfd. From then on two watches drive it: one gathers output, the other
// reaps the child and records its exit code. That code doubles as the "already reaped" flag that
// guards signals and the destructor. The waiting calls merely run the loop until these handlers
// have changed the state.
extern char** environ;

namespace tarvance {

std::unique_ptr<ChildProcess> ChildProcess::spawn(EventLoop& loop, const Options& options,
                                                  std::string& error,
                                                  const Descriptors& descriptors) {
  if (options.argv.empty()) {
    error = "no program";
    return nullptr;
  }
  // Keyed by name so that a later entry replaces an earlier one: with PATH=/a inherited and
  // PATH=/b in the options, the child gets only PATH=/b.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string s = *e;
    env[s.substr(0, s.find('='))] = s;
  }
  for (const std::string& s : options.environment) env[s.substr(0, s.find('='))] = s;
  std::vector<std::string> env_strings;
  for (auto& [name, s] : env) env_strings.push_back(s);
  std::vector<char*> envp, argv;
  // Pointers are taken only after env_strings is complete, because growing the vector could move
  // the strings they point into.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2] = {-1, -1};
  if (options.capture_stdout && pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  int in[2] = {-1, -1};
  if (!options.input.empty()) {
    // The text is written whole before the child starts: a pipe holds 64 KiB.
    if (options.input.size() > 65536 || pipe2(in, O_CLOEXEC) != 0 ||
        write(in[1], options.input.data(), options.input.size()) !=
            static_cast<ssize_t>(options.input.size())) {
      error = std::string("standard input: ") + std::strerror(errno);
      for (int fd : {in[0], in[1], out[0], out[1]}) {
        if (fd >= 0) close(fd);
      }
      return nullptr;
    }
    // With no write end left open, the child reads end of file after the text instead of waiting
    // for more.
    close(in[1]);
    in[1] = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // File actions run in the order added, so descriptor 2 must be the file before it is copied to 1
  // below.
  if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  // dup2() leaves the copy open across exec; one of the same number is let open too.
  for (const auto& [ours, its] : descriptors) posix_spawn_file_actions_adddup2(&actions, ours, its);
  // Added after the opens, so a relative stderr_file is resolved against our directory, while a
  // relative program path containing a slash is resolved against the child's.
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  // The child starts with no signals blocked, whatever the event loop blocks here.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = options.search_path
               ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
               : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end has to go, or read_output() would never see end of file.
  if (out[1] >= 0) close(out[1]);
  if (in[0] >= 0) close(in[0]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    if (out[0] >= 0) close(out[0]);
    error = options.argv[0] + ": " + std::strerror(rc);
    return nullptr;
  }
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    error = std::string("pidfd_open: ") + std::strerror(errno);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (out[0] >= 0) close(out[0]);
    return nullptr;
  }
  if (out[0] >= 0) fcntl(out[0], F_SETFL, O_NONBLOCK);
  return std::unique_ptr<ChildProcess>(new ChildProcess(loop, pid, pidfd, out[0]));
}

ChildProcess::ChildProcess(EventLoop& loop, int pid, int pidfd, int out_fd)
    : loop_(loop), pid_(pid), pidfd_(pidfd), out_fd_(out_fd) {
  pid_watch_ = loop_.watch_fd(pidfd_, POLLIN, [this](short) { reap(); });
  if (out_fd_ >= 0) {
    out_watch_ = loop_.watch_fd(out_fd_, POLLIN, [this](short) { read_output(); });
  }
}

ChildProcess::~ChildProcess() {
  if (!exit_code_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Both handlers capture this, so they must leave the loop before the object is gone.
  loop_.unwatch_fd(pid_watch_);
  if (out_watch_ != 0) loop_.unwatch_fd(out_watch_);
  close(pidfd_);
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::read_output() {
  char buf[4096];
  for (;;) {
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      continue;
    }
    // A pipe at end of file stays ready, so the loop would wake on it endlessly; with events 0 it
    // leaves the watch out of its poll.
    if (n == 0) loop_.set_fd_events(out_watch_, 0);  // the child closed it
    return;
  }
}

void ChildProcess::reap() {
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return;
  loop_.set_fd_events(pid_watch_, 0);
  // Drained before exit_code_ is set, so whoever sees the exit also sees the output written before
  // it.
  if (out_fd_ >= 0) read_output();  // what it wrote before it went
  // Exit status 3 gives 3; death by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::wait(int64_t deadline_us) {
  return loop_.wait_for([this] { return exit_code_.has_value(); }, deadline_us);
}

bool ChildProcess::wait_for_output(const std::string& text, int64_t deadline_us) {
  loop_.wait_for([&] { return output_.find(text) != std::string::npos || exit_code_; },
                 deadline_us);
  // Searched again because the wait also ends on exit or at the deadline, which alone do not count
  // as success.
  return output_.find(text) != std::string::npos;
}

void ChildProcess::send_signal(int signo) {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (!exit_code_) kill(pid_, signo);
}

void ChildProcess::terminate() {
  if (!exit_code_) kill(pid_, SIGTERM);
}

}  // namespace tarvance
