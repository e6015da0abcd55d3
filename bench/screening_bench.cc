// How much CPU the screening lists take on large files: RNUser.LST and RNBad.LST of 10,000 to
// 1,000,000 lines, none matching, so every line is read; beside them `grep -F -x -q` for the
// caller's number on the same file, the yardstick a sysop would reach for, and grep on an empty
// file (0 lines), which is grep's process start alone. The second argument is the list's kind:
// 0, numbers of another area code (212); 1, numbers of the caller's own area code and exchange,
// so that every line begins as the caller's number does.
//
// CPU time throughout, which a busy machine moves far less than wall time: the checks' CPU
// time is the benchmark thread's own (Google Benchmark's cpu_time), grep's is the user and
// system time of its process from wait4, reported as the benchmark's manual time (real_time).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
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

// None of them is the caller's: the local numbers run from 1000 to 9999.
std::string list_of(int64_t lines, int64_t kind) {
  std::string out;
  out.reserve(static_cast<size_t>(lines) * 36);
  for (int64_t i = 0; i < lines; ++i) {
    out += (kind == 0 ? "212-" + std::to_string(100 + i % 900) : std::string("415-555")) + "-" +
           std::to_string(1000 + i % 9000) + ", CALLER NUMBER " + std::to_string(i) + "\r\n";
  }
  return out;
}

void run_check(benchmark::State& state, const char* file, void (*check)(Visit&)) {
  SimPc sim;
  sim.dir.write(file, list_of(state.range(0), state.range(1)));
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
void BM_CheckBadNumber(benchmark::State& state) { run_check(state, "RNBad.LST", check_bad_number); }

void BM_GrepWholeLine(benchmark::State& state) {
  SimPc sim;  // only for its scratch directory
  sim.dir.write("RNUser.LST", list_of(state.range(0), state.range(1)));
  std::string path = sim.dir.path() + "/RNUser.LST";
  const char* argv[] = {"grep", "-F", "-x", "-q", kPhone, path.c_str(), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "grep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("grep cannot be run");
      return;
    }
    int status;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {  // 1: no line matched
      state.SkipWithError("grep did not read the whole file");
      return;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SCREENING_BENCHMARK(name) \
  BENCHMARK(name)                 \
      ->Args({10000, 0})          \
      ->Args({100000, 0})         \
      ->Args({1000000, 0})        \
      ->Args({1000000, 1})        \
      ->Unit(benchmark::kMillisecond)
SCREENING_BENCHMARK(BM_CheckAlreadyVerified);
SCREENING_BENCHMARK(BM_CheckBadNumber);
SCREENING_BENCHMARK(BM_GrepWholeLine)->Args({0, 0})->UseManualTime();

}  // namespace
}  // namespace tarvance

BENCHMARK_MAIN();
