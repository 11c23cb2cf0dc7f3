// How a recursive directory listing scales with the number of folders.
#include <benchmark/benchmark.h>

#include <string>

#include "files/Listing.h"
#include "platform/fake/FakeWindows.h"

static void BM_ListDirectoriesRecursive(benchmark::State& state) {
  platform::fake::FakeWindows os;
  const int total = static_cast<int>(state.range(0));
  // 20 folders per level-one folder: a wide, shallow tree like Program Files.
  for (int i = 0; i < total; ++i) {
    auto top = std::to_string(i / 20), leaf = std::to_string(i);
    os.files.AddDirectory(u"C:\\Root\\D" + std::u16string(top.begin(), top.end()) + u"\\E" +
                          std::u16string(leaf.begin(), leaf.end()));
  }
  for (auto _ : state) {
    TStringList list;
    ListDirectories(u"C:\\Root", list, true, true);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListDirectoriesRecursive)
    ->RangeMultiplier(2)
    ->Range(2500, 20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
