// The cost of one KillFirebirdProcesses on a real system with no Firebird
// process running, first as the system stands, then with extra unrelated
// processes (copies of this program started with --child). For contrast it
// also times one search by full path, which opens every process.
//   kill_sweep_timing [REPEATS] [EXTRA]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firebird/ServiceStop.h"
#include "firebird/ProcessTools.h"
#include "platform/win32/Win32Backend.h"
#include "support/ProcessList.h"

namespace {

double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

template <typename F>
void Time(const char* what, int repeats, F&& f) {
  std::vector<double> us;
  for (int i = 0; i < repeats; ++i) {
    const double start = Now();
    f();
    us.push_back(Now() - start);
  }
  std::sort(us.begin(), us.end());
  TStringList list;
  RunningProcesses(list, false);
  std::printf("%-44s processes %4d  median %9.1f us  min %9.1f us  max %9.1f us\n", what, list.Count(),
              us[us.size() / 2], us.front(), us.back());
}

void Measure(int repeats, const char* label) {
  std::string sweep = std::string("KillFirebirdProcesses, ") + label;
  std::string full = std::string("FindProcessByName FullPath, ") + label;
  Time(sweep.c_str(), repeats, [] { KillFirebirdProcesses(); });
  // Where the time of one search goes.
  Time("  one snapshot", repeats, [] { platform::Procs().Snapshot(); });
  Time("  one process list (file names)", repeats, [] {
    TStringList list;
    RunningProcesses(list, false);
  });
  Time(full.c_str(), repeats, [] { FindProcessByName(u"C:\\FB\\fbserver.exe", true, 0, u""); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
    Sleep(120000);  // ended by the parent; ends by itself should the parent fail
    return 0;
  }
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int extra = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;

  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  Measure(repeats, "as the system stands");

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<HANDLE> children;
  for (int i = 0; i < extra; ++i) {
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &info)) {
      CloseHandle(info.hThread);
      children.push_back(info.hProcess);
    }
  }
  const std::string label = "with " + std::to_string(children.size()) + " more";
  Measure(repeats, label.c_str());
  for (HANDLE child : children) {
    TerminateProcess(child, 0);
    WaitForSingleObject(child, 10000);
    CloseHandle(child);
  }
  return 0;
}
