#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"
#include "platform/TextEncoding.h"

namespace platform::win32 {

bool Win32Console::Write(Stream stream, const std::u16string& text) {
  HANDLE h = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    // A real console: the wide API shows every character as it is.
    const wchar_t* p = W(text);
    size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(left > 16384 ? 16384 : left);
      if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }
  // Redirected to a file or pipe: UTF-8 without a byte-order mark.
  std::string bytes = platform::ToUtf8(text);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

}  // namespace platform::win32
