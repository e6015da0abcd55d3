// Runs a program the way a BBS runs a door and measures it, for the bench:
//
//   tarvance_run_measured DIR PROGRAM [ARGS...]
//
// starts PROGRAM in DIR (standard input and output on /dev/null, the environment passed on),
// waits for it, and prints one line:
//
//   exec_us=T end_us=T user_us=N system_us=N max_rss_kb=N exit=N
//
// with the monotonic clock's time just before the exec and at the exit, the CPU time, and the
// peak memory. A small program of its own does the starting because a process's peak-memory
// figure keeps the size of whatever process it was forked from.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tarvance_run_measured DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  int stamp[2];
  if (pipe(stamp) != 0)
    return 2;
  pid_t pid = fork();
  if (pid < 0)
    return 2;
  if (pid == 0) {
    close(stamp[0]);
    if (chdir(argv[1]) != 0)
      _exit(127);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
      dup2(null, fd);
    long long at = monotonic_us();
    if (write(stamp[1], &at, sizeof at) != sizeof at)
      _exit(127);
    close(stamp[1]);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  close(stamp[1]);
  long long exec_us = 0;
  if (read(stamp[0], &exec_us, sizeof exec_us) != sizeof exec_us)
    exec_us = 0;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  long long end_us = monotonic_us();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("exec_us=%lld end_us=%lld user_us=%lld system_us=%lld max_rss_kb=%ld exit=%d\n",
              exec_us, end_us, usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec,
              usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec, usage.ru_maxrss, code);
  return 0;
}
