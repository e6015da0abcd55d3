// How long the screening lists take on large files: RNUser.LST and RNBad.LST of 10,000 to
// 1,000,000 lines, none matching, so every line is read; beside them `grep -F -x -q` for the
// caller's number on the same file, the yardstick a sysop would reach for, and grep on an empty
// file (0 lines), which is grep's process start alone.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "harness.h"
#include "screening/screening.h"
#include "visit/visit.h"

extern char** environ;

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;

constexpr const char* kPhone = "415-555-0123";

std::string list_of(int64_t lines) {
  std::string out;
  out.reserve(static_cast<size_t>(lines) * 36);
  for (int64_t i = 0; i < lines; ++i) {
    out += "212-" + std::to_string(100 + i % 900) + "-" + std::to_string(1000 + i % 9000) +
           ", CALLER NUMBER " + std::to_string(i) + "\r\n";
  }
  return out;
}

void run_check(benchmark::State& state, const char* file, void (*check)(Visit&)) {
  SimPc sim;
  sim.dir.write(file, list_of(state.range(0)));
  for (auto _ : state) {
    run_in_visit(sim, Settings{}, [&](Visit& v) {
      v.door.caller_phone = kPhone;
      check(v);
    });
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CheckAlreadyVerified(benchmark::State& state) {
  run_check(state, "RNUser.LST", check_already_verified);
}
void BM_CheckBadNumber(benchmark::State& state) {
  run_check(state, "RNBad.LST", check_bad_number);
}

void BM_GrepWholeLine(benchmark::State& state) {
  SimPc sim;  // only for its scratch directory
  sim.dir.write("RNUser.LST", list_of(state.range(0)));
  std::string path = sim.dir.path() + "/RNUser.LST";
  const char* argv[] = {"grep", "-F", "-x", "-q", kPhone, path.c_str(), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "grep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("grep cannot be run");
      return;
    }
    int status;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {  // 1: no line matched
      state.SkipWithError("grep did not read the whole file");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Wall time throughout: grep's time is spent in a child process.
#define SCREENING_BENCHMARK(name)     \
  BENCHMARK(name)                     \
      ->Arg(10000)                    \
      ->Arg(100000)                   \
      ->Arg(1000000)                  \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()
SCREENING_BENCHMARK(BM_CheckAlreadyVerified);
SCREENING_BENCHMARK(BM_CheckBadNumber);
SCREENING_BENCHMARK(BM_GrepWholeLine)->Arg(0);

}  // namespace
}  // namespace tarvance

BENCHMARK_MAIN();
