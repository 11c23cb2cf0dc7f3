// What looking for databases costs on a large folder, against a plain
// listing of the same folder on the same machine.
//
//   data_files_bench [rounds]   a folder of 10,000 files: a quarter of them
//                               a whole number of KiB without a database
//                               header (each opened for its first 1,024
//                               bytes), a few real headers, a few named
//                               .FDB/.FBK, the rest of other sizes; the
//                               median of rounds (5 by default) of
//                               FindDataFiles and of a FindFirstFileW loop
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/DataFiles.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Backend.h"

namespace {

constexpr int kFiles = 10000;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "data_files_bench: %s failed (%lu)\n", what, GetLastError());
    std::exit(1);
  }
}

void Write(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(h != INVALID_HANDLE_VALUE, "CreateFileW");
  DWORD written = 0;
  Check(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0, "WriteFile");
  CloseHandle(h);
}

// Returns how many of the files are data.
int BuildFolder(const std::wstring& root) {
  Check(CreateDirectoryW(root.c_str(), nullptr), "CreateDirectoryW");
  std::string header(4096, '\0');
  header[0] = 1;
  header[17] = 0x20;  // 8192-byte pages
  header[18] = 0x0C;
  header[19] = static_cast<char>(0x80);
  int data = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::wstring name = root + L"\\f" + std::to_wstring(i);
    if (i % 500 == 0) {
      Write(name + L".FDB", "x");
      ++data;
    } else if (i % 500 == 1) {
      Write(name + L".fbk", "x");
      ++data;
    } else if (i % 100 == 2) {
      Write(name + L".dat", header);
      ++data;
    } else if (i % 4 == 3) {
      Write(name + L".bin", std::string(2048, 'x'));
    } else {
      Write(name + L".txt", std::string(100 + i % 700, 'x'));
    }
  }
  return data;
}

double Time(void (*work)(const std::u16string&, size_t&), const std::u16string& folder, size_t& found) {
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  work(folder, found);
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Listing(const std::u16string& folder, size_t& found) {
  found = 0;
  WIN32_FIND_DATAW data;
  std::wstring pattern(folder.begin(), folder.end());
  pattern += L"*";
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do ++found;
  while (FindNextFileW(h, &data));
  FindClose(h);
}

void Databases(const std::u16string& folder, size_t& found) { found = FindDataFiles(folder).size(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  platform::win32::Win32Platform windows;
  platform::ScopedPlatform installed(windows.Areas());

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring root = std::wstring(temp) + L"fbsweep-data-bench-" + std::to_wstring(GetCurrentProcessId());
  const int data = BuildFolder(root);
  const std::u16string folder = std::u16string(root.begin(), root.end()) + u"\\";
  std::vector<double> listing, databases;
  size_t listed = 0, found = 0;
  for (int round = 0; round < rounds; ++round) {
    listing.push_back(Time(Listing, folder, listed));
    databases.push_back(Time(Databases, folder, found));
  }
  Check(found == static_cast<size_t>(data), "finding every data file");
  std::printf(
      "%d files (%d data, %d opened for their header): FindDataFiles %.1f ms, listing alone %.1f ms "
      "(median of %d rounds)\n",
      kFiles, data, kFiles / 4 + kFiles / 100, Median(databases) * 1000, Median(listing) * 1000, rounds);
  RemoveDirectoryW(root.c_str());  // the files stay for a look; the prefix is thrown away
  return 0;
}
