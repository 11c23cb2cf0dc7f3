#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// Both calls are newer than the oldest Windows the exe runs on, so they are
// looked up rather than imported: an import Windows cannot resolve would
// stop the exe before it starts. kernel32 is already mapped; asking for it
// loads nothing.
template <typename Function>
Function Kernel32Function(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

StartupHardening HardenProcess() {
  StartupHardening applied;
  // Every DLL loaded from here on (by the shell, COM or the console on our
  // behalf) comes from System32 alone, never from the folder the exe was
  // started from, which whoever copied it there may also write to.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  if (auto setDirectories = Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
    applied.systemDllsOnly = setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
  }
  // Windows 7 without its loader update: at least the current directory
  // leaves the search.
  if (!applied.systemDllsOnly) SetDllDirectoryW(L"");

  // Windows 10 22H2, 11 and later refuse, for this process, junctions that
  // a non-administrator created. Older builds answer "not supported"; the
  // checks of every file the tool writes hold either way.
  using SetPolicyFunction = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
  if (auto setPolicy = Kernel32Function<SetPolicyFunction>("SetProcessMitigationPolicy")) {
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY trust{};
    trust.EnforceRedirectionTrust = 1;
    applied.redirectionTrust = setPolicy(ProcessRedirectionTrustPolicy, &trust, sizeof trust) != 0;
  }
  return applied;
}

}  // namespace platform::win32
