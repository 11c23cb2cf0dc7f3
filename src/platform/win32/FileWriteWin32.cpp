#include "platform/win32/Handles.h"
#include "platform/win32/Win32Backend.h"

namespace platform::win32 {
namespace {

// Writes all of `bytes` to a file opened with `access` and `disposition`.
bool WriteAll(const std::u16string& path, DWORD access, DWORD share, DWORD disposition, const std::string& bytes,
              std::uint32_t& error) {
  FileHandle file(CreateFileW(W(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  if (!WriteAllBytes(file.Get(), bytes)) {
    error = GetLastError();
    return false;
  }
  error = 0;
  return true;
}

}  // namespace

bool Win32FileSystem::WriteWholeFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  return WriteAll(path, GENERIC_WRITE, 0, CREATE_ALWAYS, bytes, error);
}

bool Win32FileSystem::AppendToFile(const std::u16string& path, const std::string& bytes, std::uint32_t& error) {
  // FILE_APPEND_DATA alone makes every write land at the end, also when
  // another process appends to the same file at the same time.
  return WriteAll(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, bytes, error);
}

bool Win32FileSystem::CreateFolder(const std::u16string& path) {
  if (CreateDirectoryW(W(path), nullptr)) return true;
  // "Already exists" comes for a file of that name too, which is no folder.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform::win32
