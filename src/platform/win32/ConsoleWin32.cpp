#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"
#include "platform/TextEncoding.h"

namespace platform::win32 {

namespace {

// The standard handle `id` when it names something to write to, else null.
// A process started with no console and nothing redirected (a launcher's
// DETACHED_PROCESS, a service agent) finds null here, or INVALID_HANDLE_VALUE,
// or a value copied from its parent that names no object in this process.
// Read once at start, before the run opens handles of its own that such a
// stale value could come to name.
HANDLE UsableStdHandle(DWORD id) {
  HANDLE h = GetStdHandle(id);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
  SetLastError(NO_ERROR);
  if (GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return h;
}

}  // namespace

Win32Console::Win32Console() : output_(UsableStdHandle(STD_OUTPUT_HANDLE)), error_(UsableStdHandle(STD_ERROR_HANDLE)) {}

WriteResult Win32Console::Write(Stream stream, const std::u16string& text) {
  HANDLE h = stream == Stream::Output ? output_ : error_;
  if (h == nullptr) return WriteResult::NoOutput;
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    // A real console: the wide API shows every character as it is.
    const wchar_t* p = W(text);
    size_t left = text.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(left > 16384 ? 16384 : left);
      if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return WriteResult::Failed;
      p += written;
      left -= written;
    }
    return WriteResult::Written;
  }
  // Redirected to a file or pipe: UTF-8 without a byte-order mark.
  return WriteAllBytes(h, platform::ToUtf8(text)) ? WriteResult::Written : WriteResult::Failed;
}

}  // namespace platform::win32
