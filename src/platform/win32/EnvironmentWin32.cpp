#include <vector>

#include "platform/win32/Handles.h"
// After <windows.h>, which it needs.
#include <ntsecapi.h>
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

std::optional<std::u16string> Win32Environment::Get(const std::u16string& name) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(W(name), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::u16string();  // set, but empty
    }
    if (n < buffer.size()) return U(buffer.data(), n);
    buffer.resize(n);  // n includes the terminating NUL here
  }
}

bool Win32Environment::RandomBytes(unsigned char* buffer, std::size_t size) {
  // RtlGenRandom (advapi32's SystemFunction036): the system's generator from
  // a KnownDLL, where bcrypt.dll is not one on every Windows.
  return RtlGenRandom(buffer, static_cast<ULONG>(size)) != FALSE;
}

}  // namespace platform::win32
