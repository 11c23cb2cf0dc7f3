#include "Probe.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/Handles.h"

namespace {

using platform::win32::U;
using platform::win32::W;

}  // namespace

std::u16string ProbeExe(bool windowProgram) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path = U(self);
  path.erase(path.find_last_of(u'\\') + 1);
  return path + (windowProgram ? u"..\\fixtures\\probew.exe" : u"..\\fixtures\\probe.exe");
}

ProbeReport::ProbeReport(std::u16string path) : path_(std::move(path)) {
  DeleteFileW(W(path_));
  SetEnvironmentVariableW(L"FBSWEEP_PROBE_REPORT", W(path_));
}

ProbeReport::~ProbeReport() {
  SetEnvironmentVariableW(L"FBSWEEP_PROBE_REPORT", nullptr);
  DWORD pid = std::wcstoul(W(Get(u"pid")), nullptr, 10);
  if (pid == 0) return;
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
  }
}

std::vector<std::u16string> ProbeReport::Lines() const {
  std::vector<std::u16string> lines;
  HANDLE h = CreateFileW(W(path_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lines;
  std::u16string text;
  char16_t buffer[4096];
  DWORD read = 0;
  while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read / 2);
  CloseHandle(h);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::u16string ProbeReport::Get(const std::u16string& key) const {
  for (const auto& line : Lines()) {
    if (line == key) return line;
    if (line.compare(0, key.size() + 1, key + u"=") == 0) return line.substr(key.size() + 1);
  }
  return u"";
}

bool ProbeReport::Has(const std::u16string& key) const { return !Get(key).empty(); }

bool ProbeReport::WaitFor(const std::u16string& key, std::uint32_t milliseconds) const {
  for (DWORD start = GetTickCount(); !Has(key); Sleep(50)) {
    if (GetTickCount() - start > milliseconds) return false;
  }
  return true;
}

std::vector<std::u16string> ProbeReport::Arguments() const {
  std::vector<std::u16string> out;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(W(Get(u"commandline")), &argc);
  for (int i = 0; argv && i < argc; ++i) out.push_back(U(argv[i]));
  LocalFree(argv);
  return out;
}

bool ProbeReport::Running() const {
  DWORD pid = std::wcstoul(W(Get(u"pid")), nullptr, 10);
  HANDLE h = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
  if (!h) return false;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

std::uint32_t HandleCount() {
  // Wine answers GetProcessHandleCount with 0, so the handles are counted
  // one by one. Both systems hand out the lowest free value, so the table is
  // dense from the bottom: a long run of unused values ends it.
  std::uint32_t count = 0, unused = 0;
  DWORD flags;
  for (std::uintptr_t value = 4; unused < 1024; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      unused = 0;
    } else {
      ++unused;
    }
  }
  return count;
}
