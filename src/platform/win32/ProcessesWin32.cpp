#include "platform/win32/Handles.h"
// Handles.h brings <windows.h>, which these need first.
#include <objbase.h>
#include <shellapi.h>

#include <limits>
#include <vector>

#include "platform/win32/Win32Process.h"

namespace platform::win32 {
namespace {

WaitResult FromWait(DWORD result) {
  switch (result) {
    case WAIT_OBJECT_0: return WaitResult::Signaled;
    case WAIT_TIMEOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
  }
}

// Shell extensions that ShellExecuteW may hand the launch to are COM
// objects, so the calling thread must be in an apartment for the call.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

WaitResult Win32Process::WaitForInputIdle(std::uint32_t milliseconds) {
  return FromWait(::WaitForInputIdle(process_.Get(), milliseconds));
}

WaitResult Win32Process::WaitForExit(std::uint32_t milliseconds) {
  return FromWait(::WaitForSingleObject(process_.Get(), milliseconds));
}

std::unique_ptr<Process> Win32Processes::Create(const ProcessStart& start) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = start.startupFlags;
  startup.wShowWindow = start.showWindow;
  // CreateProcessW may write into the command line, so it gets a copy.
  std::vector<wchar_t> commandLine(start.commandLine.begin(), start.commandLine.end());
  commandLine.push_back(L'\0');
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, start.creationFlags, nullptr,
                      start.directory ? W(*start.directory) : nullptr, &startup, &info)) {
    return nullptr;
  }
  return std::make_unique<Win32Process>(info.hProcess, info.hThread);
}

std::uint32_t Win32Processes::ShellExecuteFile(const ShellLaunch& launch) {
  ComApartment apartment;
  HINSTANCE result =
      ShellExecuteW(reinterpret_cast<HWND>(launch.ownerWindow), nullptr, W(launch.file),
                    launch.parameters ? W(*launch.parameters) : nullptr, W(launch.directory), launch.showCommand);
  // The result is a number in a handle's clothing. A 64-bit value that does
  // not fit is certainly above 32, and must stay a success.
  auto value = reinterpret_cast<std::uintptr_t>(result);
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace platform::win32
