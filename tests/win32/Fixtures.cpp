#include "Fixtures.h"

#include <windows.h>

#include "platform/win32/Handles.h"

namespace {

using platform::win32::W;

}  // namespace

std::u16string FixtureExe(const std::u16string& fileName) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path = reinterpret_cast<const char16_t*>(self);
  path.erase(path.find_last_of(u'\\') + 1);
  return path + u"..\\fixtures\\" + fileName;
}

bool CopyFixture(const std::u16string& fileName, const std::u16string& path) {
  return CopyFileW(W(FixtureExe(fileName)), W(path), FALSE) != 0;
}

RunningPrograms::~RunningPrograms() {
  for (const auto& s : started_) {
    HANDLE h = static_cast<HANDLE>(s.process);
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 10000);
    }
    CloseHandle(h);
  }
}

std::uint32_t RunningPrograms::Start(const std::u16string& path, const std::u16string& arguments) {
  // Appended piece by piece: GCC 12 warns falsely on "x" + s.
  std::u16string commandLine = u"\"";
  commandLine += path;
  commandLine += u'"';
  if (!arguments.empty()) {
    commandLine += u' ';
    commandLine += arguments;
  }
  commandLine.push_back(u'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  started_.push_back(Started{info.dwProcessId, info.hProcess});
  return info.dwProcessId;
}

void* RunningPrograms::HandleOf(std::uint32_t pid) {
  for (const auto& s : started_) {
    if (s.pid == pid) return s.process;
  }
  return nullptr;
}

bool RunningPrograms::Ended(std::uint32_t pid, std::uint32_t milliseconds) {
  HANDLE h = static_cast<HANDLE>(HandleOf(pid));
  return h != nullptr && WaitForSingleObject(h, milliseconds) == WAIT_OBJECT_0;
}

std::uint32_t RunningPrograms::ExitCode(std::uint32_t pid) {
  DWORD code = STILL_ACTIVE;
  if (HANDLE h = static_cast<HANDLE>(HandleOf(pid))) GetExitCodeProcess(h, &code);
  return code;
}
