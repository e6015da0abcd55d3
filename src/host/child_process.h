#pragma once
// Another program run as a child process inside the event loop, for the tests that run the
// built programs against each other: its standard output is collected as it comes, and its
// exit is an event of the loop, so a test waits for what happens instead of sleeping.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvance {

class EventLoop;

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::vector<std::string> environment;  // NAME=VALUE added to (or replacing) ours
    std::string directory;                 // its working directory; empty: ours
    std::string stderr_file;               // its standard error; empty: ours
    bool capture_stdout = true;            // otherwise it goes to stderr_file (or ours)
    /// What its standard input reads (at most a pipe's buffer, 64 KiB); empty: /dev/null.
    std::string input = {};
    /// argv[0] without a "/" is looked for in PATH, as a shell would.
    bool search_path = false;
  };

  /// Descriptors of ours a child inherits, each as the number given: {ours, its}.
  using Descriptors = std::vector<std::pair<int, int>>;

  /// Starts the program with standard input from /dev/null (or `input`), never through a
  /// shell; null with the reason in `error`.
  /// It inherits `descriptors` (as a BBS hands a door the caller's socket).
  static std::unique_ptr<ChildProcess> spawn(EventLoop& loop, const Options& options,
                                             std::string& error,
                                             const Descriptors& descriptors = {});
  /// A child still running is killed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Runs the loop until the child has exited or `deadline_us` has passed; true when exited.
  bool wait(int64_t deadline_us);
  /// Runs the loop until the output holds `text`, the child has exited, or the deadline.
  bool wait_for_output(const std::string& text, int64_t deadline_us);
  bool exited() const { return exit_code_.has_value(); }
  /// Its process id (for /proc); valid until it has been reaped.
  int pid() const { return pid_; }
  /// The exit code, or 128 plus the signal that ended it; empty while it runs.
  std::optional<int> exit_code() const { return exit_code_; }
  /// What it has written to standard output so far.
  const std::string& output() const { return output_; }
  /// Asks it to end (SIGTERM).
  void terminate();
  /// Sends it `signo` (SIGKILL, SIGHUP, ...) while it runs.
  void send_signal(int signo);

 private:
  ChildProcess(EventLoop& loop, int pid, int pidfd, int out_fd);
  void reap();
  void read_output();

  EventLoop& loop_;
  int pid_;
  int pidfd_;
  int out_fd_;
  int pid_watch_ = 0, out_watch_ = 0;
  std::optional<int> exit_code_;
  std::string output_;
};

}  // namespace tarvance
