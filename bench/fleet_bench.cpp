// The fleet summary on a folder the size of a large customer's: thousands of
// machines, a few reports each. It times reading, choosing the newest
// report of each machine, and writing the page and the CSV; the reports are
// in memory, so it times the program's own work, not the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fleet/FleetPage.h"
#include "fleet/FleetSummary.h"

namespace {

std::string Report(int machine, int day) {
  const std::string path = R"(C:\\PROGRAM FILES (X86)\\FIREBIRD\\FIREBIRD_RT_30\\)";
  return R"({"schemaVersion": 2, "mode": ")" + std::string(day % 2 ? "run" : "plan") + R"(", "machine": "CAIXA-)" +
         std::to_string(machine) + R"(", "startedUtc": "2026-12-)" + std::to_string(10 + day) +
         R"(T08:00:00Z", "endedUtc": "2026-12-)" + std::to_string(10 + day) +
         R"(T08:00:41Z", "candidates": [{"path": ")" + path +
         R"(", "kind": "installation", "actions": [{"type": "uninstaller", "planned": false, "path": ")" + path +
         R"(unins000.exe", "started": true, "endedInTime": true}, {"type": "filesDeleted", "planned": false, "folder": ")" +
         path +
         R"(", "mask": "*.dll", "count": 12}]}], "processesEnded": [{"image": "fbserver.exe", "pid": 1184, "planned": false, "ended": true}], "changed": true, "exitCode": )" +
         std::to_string(day % 2 ? 0 : 3) +
         R"(, "remains": [{"kind": "clientLibrary", "path": "C:\\Windows\\SysWOW64\\fbclient.dll"}], "serverRemains": false})"
         "\n";
}

void BM_FleetSummary(benchmark::State& state) {
  const int machines = static_cast<int>(state.range(0));
  std::vector<fleet::ReportFile> files;
  for (int m = 0; m < machines; ++m) {
    for (int day = 0; day < 3; ++day) {
      files.push_back(
          {"CAIXA-" + std::to_string(m) + "-" + std::to_string(day) + ".json", Report(m, day), {}, std::nullopt});
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const auto rows = fleet::Summarize(files, {*fleet::ParseUtc("2026-12-15T12:00:00Z"), 7});
    const std::string page = fleet::FleetHtml(rows, "2026-12-15T12:00:00Z", 7);
    const std::string csv = fleet::FleetCsv(rows);
    bytes = page.size() + csv.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
  state.counters["outputBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FleetSummary)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
