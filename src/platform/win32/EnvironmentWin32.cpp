#include <vector>

#include "platform/win32/Handles.h"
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

}  // namespace platform::win32
