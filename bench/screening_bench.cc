// How long the screening lists take on large files: RNUser.LST and RNBad.LST of 10,000 to
// 1,000,000 lines, none matching, so every line is read.

#include <benchmark/benchmark.h>

#include <string>

#include "control/visit.h"
#include "harness.h"
#include "screening/screening.h"

namespace tarvance {
namespace {

using testing::run_in_visit;
using testing::SimPc;

std::string list_of(int64_t lines) {
  std::string out;
  out.reserve(static_cast<size_t>(lines) * 26);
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
      v.door.caller_phone = "415-555-0123";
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

BENCHMARK(BM_CheckAlreadyVerified)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckBadNumber)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvance

BENCHMARK_MAIN();
