// What the final sweep costs on a machine with no Firebird process: five
// searches, each one snapshot, no process opened, no wait. The fake's
// snapshot holds `n` unrelated processes; the real figure comes from
// bench/win32 under Wine.
#include <benchmark/benchmark.h>

#include <string>

#include "firebird/ServiceStop.h"
#include "firebird/ProcessTools.h"
#include "platform/fake/FakeWindows.h"

static void AddUnrelated(platform::fake::FakeWindows& os, int n) {
  for (int i = 0; i < n; ++i) {
    const auto digits = std::to_string(i);
    os.processes.Run(u"C:\\Windows\\System32\\svchost" + std::u16string(digits.begin(), digits.end()) + u".exe");
  }
}

static void BM_KillFirebirdProcessesNothingToKill(benchmark::State& state) {
  platform::fake::FakeWindows os;
  AddUnrelated(os, static_cast<int>(state.range(0)));
  for (auto _ : state) KillFirebirdProcesses();
  if (os.clock.ElapsedMs() != 0 || !os.processes.opens.empty()) state.SkipWithError("the sweep waited or opened");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KillFirebirdProcessesNothingToKill)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

// For contrast: a search by full path opens every process.
static void BM_FindProcessByFullPath(benchmark::State& state) {
  platform::fake::FakeWindows os;
  AddUnrelated(os, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FindProcessByName(u"C:\\FB\\fbserver.exe", true, 0, u""));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindProcessByFullPath)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

BENCHMARK_MAIN();
