#include "platform/win32/Win32Process.h"
// Handles.h brings <windows.h>, which this needs first.
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace platform::win32 {
namespace {

// A text from a buffer the system filled, up to its first NUL and never past
// its end.
std::u16string UpToNul(const wchar_t* text, std::size_t capacity) { return U(text, wcsnlen(text, capacity)); }

}  // namespace

bool Win32Process::Terminate(std::uint32_t exitCode) { return TerminateProcess(process_.Get(), exitCode) != 0; }

std::optional<std::u16string> Win32Process::ImagePath() {
  // The longest path Windows can hand back; asked once, only for full paths.
  std::vector<wchar_t> path(32768);
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process_.Get(), 0, path.data(), &size)) return std::nullopt;
  return U(path.data(), size);
}

std::optional<Account> Win32Process::User() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process_.Get(), TOKEN_QUERY, &raw)) return std::nullopt;
  KernelHandle token(raw);

  // Asked first without a buffer to learn the size; grown as long as the
  // system asks for more (it may change between two calls).
  std::vector<BYTE> buffer;
  DWORD needed = 0;
  BOOL ok = GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed);
  while (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
    buffer.resize(needed);
    ok = GetTokenInformation(token.Get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  }
  token.Reset();
  if (!ok) return std::nullopt;
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;

  DWORD nameLength = 0, domainLength = 0;
  SID_NAME_USE use;
  LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
  if (nameLength == 0 || domainLength == 0) return std::nullopt;
  std::vector<wchar_t> name(nameLength), domain(domainLength);
  if (!LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
    return std::nullopt;
  }
  return Account{UpToNul(name.data(), name.size()), UpToNul(domain.data(), domain.size())};
}

std::optional<std::vector<ProcessEntry>> Win32Processes::Snapshot() {
  FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  std::vector<ProcessEntry> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    processes.push_back(ProcessEntry{entry.th32ProcessID, UpToNul(entry.szExeFile, MAX_PATH)});
  }
  return processes;
}

std::unique_ptr<Process> Win32Processes::Open(std::uint32_t pid, std::uint32_t access) {
  HANDLE process = OpenProcess(access, FALSE, pid);
  if (process == nullptr) return nullptr;
  return std::make_unique<Win32Process>(process, nullptr);
}

std::uint32_t Win32Processes::CurrentThreadId() { return GetCurrentThreadId(); }

bool Win32Processes::AdjustOwnPrivilege(const std::u16string& name, bool enable) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return false;
  KernelHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, W(name), &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  // The call succeeds even when the account does not hold the privilege;
  // only the last error (ERROR_NOT_ALL_ASSIGNED) tells.
  SetLastError(ERROR_SUCCESS);
  const BOOL ok = AdjustTokenPrivileges(token.Get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr);
  return ok && GetLastError() == ERROR_SUCCESS;
}

}  // namespace platform::win32
