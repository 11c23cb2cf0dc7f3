#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {

std::optional<std::string> Win32FileSystem::ReadWholeFile(const std::u16string& path, std::uint32_t& error) {
  FileHandle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    error = GetLastError();
    return std::nullopt;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) {
    error = GetLastError();
    return std::nullopt;
  }
  // One read call takes at most 4 GiB, and a 32-bit process could not hold
  // such a file anyway.
  if (size.QuadPart > 0x7FFFFFFF) {
    error = ERROR_FILE_TOO_LARGE;
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(file.Get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
      error = GetLastError();
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank while we read it
    got += n;
  }
  bytes.resize(got);
  error = 0;
  return bytes;
}

}  // namespace platform::win32
