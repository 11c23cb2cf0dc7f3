// fbsweep-fleet as it runs, followed by the peak working set Windows saw
// for the process: the figure for a share full of hostile files.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fleet/FleetProgram.h"

int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::filesystem::path> args(argv + 1, argv + argc);
  const auto share = fleet::SystemShare();
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const int code = fleet::RunFleet(args, *share, now);
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("peak working set: %.1f MiB\n", counters.PeakWorkingSetSize / (1024.0 * 1024.0));
  return code;
}
