// How DeleteDirectory compares with "rd /s /q" on the same machine, and how
// much memory it needs for a large tree.
//
//   deletion_bench compare [rounds]   two identical trees of 10,000 files in
//                                     1,000 folders (a few read-only): one
//                                     removed with DeleteDirectory, the other
//                                     with cmd /c rd /s /q; median of rounds
//                                     (4 by default)
//   deletion_bench memory [files]     peak memory of DeleteDirectory on a tree
//                                     of 100,000 files in 1,000 folders
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/Deletion.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Backend.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kGroups = 10;  // top-level folders; the rest are spread below them

std::wstring Temp() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "deletion_bench: %s failed (%lu)\n", what, GetLastError());
    std::exit(1);
  }
}

// Builds `files` files spread evenly over kFolders folders below `root`;
// every 1000th file is read-only.
void BuildTree(const std::wstring& root, int files) {
  Check(CreateDirectoryW(root.c_str(), nullptr), "CreateDirectoryW");
  std::vector<std::wstring> folders;
  for (int g = 0; g < kGroups; ++g) folders.push_back(root + L"\\g" + std::to_wstring(g));
  for (int d = 0; folders.size() < static_cast<size_t>(kFolders); ++d) {
    folders.push_back(folders[static_cast<size_t>(d % kGroups)] + L"\\d" + std::to_wstring(d));
  }
  for (const auto& folder : folders) Check(CreateDirectoryW(folder.c_str(), nullptr), "CreateDirectoryW");
  static const char kContent[100] = {};
  for (int i = 0; i < files; ++i) {
    std::wstring path = folders[static_cast<size_t>(i % kFolders)] + L"\\file" + std::to_wstring(i) + L".dll";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(h != INVALID_HANDLE_VALUE, "CreateFileW");
    DWORD written = 0;
    WriteFile(h, kContent, sizeof(kContent), &written, nullptr);
    CloseHandle(h);
    if (i % 1000 == 999) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename F>
double Time(F&& work) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  work();
  QueryPerformanceCounter(&end);
  return Seconds(start, end);
}

void RunCmd(const std::wstring& arguments) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring exe = std::wstring(system) + L"\\cmd.exe";
  std::wstring commandLine = L"cmd.exe /c " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  Check(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &si, &pi) != 0,
        "CreateProcessW");
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t mid = v.size() / 2;
  return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

int Compare(int rounds) {
  const int files = 10000;
  const std::wstring base = Temp() + L"fbsweep-bench-" + std::to_wstring(GetCurrentProcessId());
  std::vector<double> ours, rd, start, ratios;
  for (int round = 0; round < rounds; ++round) {
    const std::wstring a = base + L"-a", b = base + L"-b";
    // Each tree is built just before it is deleted: right after a large
    // deletion the host file system is still busy and the next deletion
    // under Wine runs about twice as slow, whoever makes it. Which one
    // goes first alternates as well.
    auto runOurs = [&] {
      BuildTree(a, files);
      ours.push_back(Time([&] { Check(DeleteDirectory(U(a)), "DeleteDirectory"); }));
      Check(!Exists(a), "removing tree a");
    };
    auto runRd = [&] {
      BuildTree(b, files);
      rd.push_back(Time([&] { RunCmd(L"rd /s /q \"" + b + L"\""); }));
      Check(!Exists(b), "removing tree b");
    };
    if (round % 2 == 0) {
      runOurs();
      runRd();
    } else {
      runRd();
      runOurs();
    }
    start.push_back(Time([&] { RunCmd(L"exit"); }));
    ratios.push_back(ours.back() / rd.back());
    std::printf("round %d (%s first): DeleteDirectory %.3f s, rd /s /q %.3f s, ratio %.2f; cmd start %.3f s\n",
                round + 1, round % 2 == 0 ? "DeleteDirectory" : "rd", ours.back(), rd.back(), ratios.back(),
                start.back());
  }
  double o = Median(ours), r = Median(rd), s = Median(start);
  std::printf("median of %d rounds, %d files in %d folders (%d read-only):\n", rounds, files, kFolders, files / 1000);
  std::printf("  DeleteDirectory %.3f s, rd /s /q %.3f s (of which starting cmd %.3f s)\n", o, r, s);
  std::printf("  ratio DeleteDirectory / rd: %.2f (median of the rounds' ratios; target at most 1.5)\n",
              Median(ratios));
  return 0;
}

int Memory(int files) {
  const std::wstring root = Temp() + L"fbsweep-bench-mem-" + std::to_wstring(GetCurrentProcessId());
  BuildTree(root, files);
  PROCESS_MEMORY_COUNTERS before{}, after{};
  before.cb = after.cb = sizeof(PROCESS_MEMORY_COUNTERS);
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
  double seconds = Time([&] { Check(DeleteDirectory(U(root)), "DeleteDirectory"); });
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
  constexpr double kMiB = 1024.0 * 1024.0;
  std::printf("DeleteDirectory on %d files in %d folders: %.2f s\n", files, kFolders, seconds);
  // Wine keeps no true private-bytes count, so the working set is the figure.
  std::printf("  peak working set %.1f MiB, %.1f MiB before the deletion: %.1f MiB for the deletion\n",
              after.PeakWorkingSetSize / kMiB, before.WorkingSetSize / kMiB,
              (after.PeakWorkingSetSize - before.WorkingSetSize) / kMiB);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return Compare(argc >= 3 ? std::atoi(argv[2]) : 4);
  if (argc >= 2 && std::strcmp(argv[1], "memory") == 0) return Memory(argc >= 3 ? std::atoi(argv[2]) : 100000);
  std::fprintf(stderr, "usage: deletion_bench compare [rounds] | memory [files]\n");
  return 2;
}
